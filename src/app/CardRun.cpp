#include "app/CardRun.h"

#include "console/ShownText.h"

namespace veskamorlin {

std::string shownFileName(std::string_view path) {
  if (path == "-") return "(standard input)";
  return shownText(path);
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
