#pragma once

#include <span>
#include <string>

namespace veskamorlin {

// What the arguments ask for. The program itself takes none; the two options every GNU
// program answers are the only ones known, each also by any start of its name that no
// other option shares, and "--" ends the options. Anything else is refused before the
// terminal is touched.
struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  // What to print: the usage or the version on standard output, a refusal on standard
  // error. Empty for Run.
  std::string text;
  int exitStatus = 0;
};

// The arguments after the program's name.
CommandLine readCommandLine(std::span<const char* const> arguments, const std::string& version);

}  // namespace veskamorlin
