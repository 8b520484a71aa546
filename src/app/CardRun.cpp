#include "app/CardRun.h"

#include <cstdio>

namespace veskamorlin {

std::string shownFileName(std::string_view path) {
  if (path == "-") return "(standard input)";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

CardRun rateCard(std::string_view fileName, std::string_view text, card::Format format,
                 const card::FieldWriter& output) {
  const card::Field field = card::rateField(text);
  CardRun run;
  const std::string name = shownFileName(fileName);
  for (const card::Problem& problem : field.problems) {
    run.errors += name;
    if (problem.line != 0) run.errors += ":" + std::to_string(problem.line);
    run.errors += ": " + problem.message + "\n";
  }
  if (!field.ranked.empty()) card::writeField(field, format, output);
  run.exitStatus = field.problems.empty() ? 0 : 1;
  return run;
}

}  // namespace veskamorlin
