#include "app/CommandLine.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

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

CommandLine refusal(const std::string& message) {
  return {CommandLine::Action::Refuse,
          "veskamorlin: " + message + "\nTry 'veskamorlin --help' for more information.\n",
          kUsageError};
}

// An argument the program has no use for. After "--" even one that looks like an option
// is an operand, and the program takes none.
CommandLine refuse(std::string_view argument, bool optionsEnded) {
  const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
  return refusal((option ? "unrecognized option '" : "unexpected argument '") + shown(argument) +
                 "'");
}

struct LongOption {
  std::string_view name;
  CommandLine::Action action;
};

constexpr LongOption kLongOptions[] = {
    {"help", CommandLine::Action::Help},
    {"version", CommandLine::Action::Version},
};

CommandLine answer(CommandLine::Action action, const std::string& version) {
  if (action == CommandLine::Action::Help) return {action, std::string(kUsage), 0};
  // There is no licence file to point to, so no licence or warranty lines follow.
  return {action, "veskamorlin " + version + "\nCopyright (C) 2026 The VESKAMORLIN developers\n",
          0};
}

bool isLongOption(std::string_view argument) {
  return argument.size() > 2 && argument.starts_with("--");
}

// The options a typed name stands for: the one it spells out in full, or else every one
// it is the start of.
std::vector<const LongOption*> optionsNamed(std::string_view name) {
  std::vector<const LongOption*> named;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return {&option};
    if (option.name.starts_with(name)) named.push_back(&option);
  }
  return named;
}

// "--name" or "--name=value"; none of the options takes a value.
CommandLine readLongOption(std::string_view argument, const std::string& version) {
  const std::string_view typed = argument.substr(2);
  const std::size_t equals = typed.find('=');
  const std::vector<const LongOption*> named = optionsNamed(typed.substr(0, equals));
  if (named.empty()) return refusal("unrecognized option '" + shown(argument) + "'");
  if (named.size() > 1) {
    std::string possibilities;
    for (const LongOption* option : named)
      possibilities += " '--" + std::string(option->name) + "'";
    return refusal("option '" + shown(argument) + "' is ambiguous; possibilities:" + possibilities);
  }
  if (equals != std::string_view::npos) {
    return refusal("option '--" + std::string(named.front()->name) + "' doesn't allow an argument");
  }
  return answer(named.front()->action, version);
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments, const std::string& version) {
  bool optionsEnded = false;
  std::optional<CommandLine> chosen;
  for (const char* const raw : arguments) {
    const std::string_view argument = raw != nullptr ? raw : "";
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The program takes no operands, and answers one option per run.
    if (optionsEnded || chosen || !isLongOption(argument)) return refuse(argument, optionsEnded);
    chosen = readLongOption(argument, version);
    if (chosen->action == CommandLine::Action::Refuse) return *chosen;
  }
  return chosen.value_or(CommandLine{});
}

}  // namespace veskamorlin
