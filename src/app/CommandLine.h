#pragma once

#include <optional>
#include <span>
#include <string>

#include "rules/RaceField.h"

namespace veskamorlin {

// What the arguments ask for: the dialogue (where --save names a card to keep its horses
// in), a race card rated (--card, with --format), or the two answers every GNU program
// gives. Each option is also known by any start of its name that no other option shares,
// a value follows as "--name=value" or as the next argument, and "--" ends the options.
// The program takes no operands; anything else is refused before the terminal is touched.
struct CommandLine {
  enum class Action { Run, Card, Help, Version, Refuse };
  Action action = Action::Run;
  // What to print: the usage or the version on standard output, a refusal on standard
  // error. Empty for Run and Card.
  std::string text;
  int exitStatus = 0;
  std::string cardPath{};                     // Card: the file, "-" for standard input
  card::Format format = card::Format::Table;  // Card: Table, Csv or Json
  std::optional<char> delimiter{};            // Card: the fields' separator, where given
  std::string savePath{};                     // Run: where the rated horses go; empty for nowhere
};

// The arguments after the program's name.
CommandLine readCommandLine(std::span<const char* const> arguments, const std::string& version);

}  // namespace veskamorlin
