#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace veskamorlin {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, OnlyHelpAndVersionAreKnown) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    int status;
    std::string firstLine;  // of the text printed
  };
  const Case cases[] = {
      {{}, Action::Run, 0, ""},
      {{"--help"}, Action::Help, 0, "Usage: veskamorlin [--help | --version]"},
      {{"--version"}, Action::Version, 0, "veskamorlin 6.6"},
      {{"-h"}, Action::Refuse, 2, "veskamorlin: unrecognized option '-h'"},
      {{"--helpme"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--helpme'"},
      {{"horse"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'horse'"},
      {{"-"}, Action::Refuse, 2, "veskamorlin: unexpected argument '-'"},
      {{""}, Action::Refuse, 2, "veskamorlin: unexpected argument ''"},
      {{"--help", "--version"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--version'"},
      {{"--version", "x"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'x'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(" [") + argument + "]";
    SCOPED_TRACE("arguments:" + shown);
    const CommandLine command = readCommandLine(c.arguments, "6.6");
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.exitStatus, c.status);
    EXPECT_EQ(command.text.substr(0, command.text.find('\n')), c.firstLine);
    if (c.action == Action::Refuse) {
      EXPECT_NE(command.text.find("\nTry 'veskamorlin --help' for more information.\n"),
                std::string::npos);
    }
  }
}

// An argument is shown back in the refusal, but nothing in it reaches the terminal as a
// control: escape sequences, other control bytes and bytes beyond ASCII are spelt out.
TEST(CommandLineTest, ARefusedArgumentCannotActOnTheTerminal) {
  const std::vector<const char*> arguments = {"\x1b]0;pwned\x07\x1b[2J\r\n\xc2\x9b"};
  const CommandLine command = readCommandLine(arguments, "6.6");
  EXPECT_EQ(command.text.substr(0, command.text.find('\n')),
            "veskamorlin: unexpected argument '\\x1B]0;pwned\\x07\\x1B[2J\\x0D\\x0A\\xC2\\x9B'");
  const std::string firstLine = command.text.substr(0, command.text.find('\n'));
  for (const char c : firstLine) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(static_cast<unsigned char>(c));
  }
}

}  // namespace
}  // namespace veskamorlin
