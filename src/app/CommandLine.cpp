#include "app/CommandLine.h"

#include <cstdio>
#include <string_view>

namespace veskamorlin {
namespace {

constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: veskamorlin [--help | --version]\n"
    "\n"
    "A horse-race handicapping calculator for a full-screen 80 x 25 colour text terminal:\n"
    "it asks about a horse's Key Race and today's race, turns the answers into points,\n"
    "shows the horse's rating and offers the next horse. It takes no other arguments.\n"
    "With standard input and output redirected it reads the answers from a script and\n"
    "writes a plain transcript.\n"
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual: man veskamorlin\n";

// An argument shown back in a message: whatever it holds, nothing of it may act on the
// terminal the message goes to.
std::string shown(std::string_view argument) {
  std::string out;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

CommandLine refuse(std::string_view argument) {
  const bool option = argument.size() > 1 && argument[0] == '-';
  std::string text = "veskamorlin: ";
  text += option ? "unrecognized option '" : "unexpected argument '";
  text += shown(argument);
  text += "'\nTry 'veskamorlin --help' for more information.\n";
  return {CommandLine::Action::Refuse, text, kUsageError};
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments, const std::string& version) {
  if (arguments.empty()) return {};
  const std::string_view first = arguments[0] != nullptr ? arguments[0] : "";
  if (arguments.size() > 1 && (first == "--help" || first == "--version")) {
    return refuse(arguments[1] != nullptr ? arguments[1] : "");
  }
  if (first == "--help") return {CommandLine::Action::Help, std::string(kUsage), 0};
  if (first == "--version")
    return {CommandLine::Action::Version, "veskamorlin " + version + "\n", 0};
  return refuse(first);
}

}  // namespace veskamorlin
