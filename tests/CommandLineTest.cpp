#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace veskamorlin {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, TheOptionsAndNothingElse) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    int status;
    std::string firstLine;  // of the text printed
  };
  const Case cases[] = {
      {{}, Action::Run, 0, ""},
      {{"--help"}, Action::Help, 0, "Usage: veskamorlin [--save FILE]"},
      {{"--version"}, Action::Version, 0, "veskamorlin 6.6"},
      {{"-h"}, Action::Refuse, 2, "veskamorlin: unrecognized option '-h'"},
      {{"--helpme"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--helpme'"},
      {{"horse"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'horse'"},
      {{"-"}, Action::Refuse, 2, "veskamorlin: unexpected argument '-'"},
      {{""}, Action::Refuse, 2, "veskamorlin: unexpected argument ''"},
      {{"--help", "--version"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--version'"},
      {{"--version", "x"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'x'"},
      // Long options by any start of their name that no other option shares.
      {{"--h"}, Action::Help, 0, "Usage: veskamorlin [--save FILE]"},
      {{"--hel"}, Action::Help, 0, "Usage: veskamorlin [--save FILE]"},
      {{"--v"}, Action::Version, 0, "veskamorlin 6.6"},
      {{"--vers"}, Action::Version, 0, "veskamorlin 6.6"},
      {{"--versions"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--versions'"},
      {{"--hv"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--hv'"},
      {{"--Help"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--Help'"},
      {{"-help"}, Action::Refuse, 2, "veskamorlin: unrecognized option '-help'"},
      {{"--h", "--v"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--v'"},
      {{"--bogus", "--help"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--bogus'"},
      // A start that every option has is no name at all.
      {{"--=x"},
       Action::Refuse,
       2,
       "veskamorlin: option '--=x' is ambiguous; possibilities: '--card' '--delimiter' '--format' "
       "'--help' "
       "'--save' '--version'"},
      // Neither option takes a value, also an empty one.
      {{"--help=yes"}, Action::Refuse, 2, "veskamorlin: option '--help' doesn't allow an argument"},
      {{"--ver="}, Action::Refuse, 2, "veskamorlin: option '--version' doesn't allow an argument"},
      {{"--nope=1"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--nope=1'"},
      // Text in UTF-8 shows as it is.
      {{"--c\xc3\xa4rd"}, Action::Refuse, 2, "veskamorlin: unrecognized option '--c\xc3\xa4rd'"},
      // "--" ends the options: what follows is an operand, and the program takes none.
      {{"--"}, Action::Run, 0, ""},
      {{"--help", "--"}, Action::Help, 0, "Usage: veskamorlin [--save FILE]"},
      {{"--", "--help"}, Action::Refuse, 2, "veskamorlin: unexpected argument '--help'"},
      {{"--", "-h"}, Action::Refuse, 2, "veskamorlin: unexpected argument '-h'"},
      {{"--", "--"}, Action::Refuse, 2, "veskamorlin: unexpected argument '--'"},
      {{"--", "horse"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'horse'"},
      {{"--version", "--", "x"}, Action::Refuse, 2, "veskamorlin: unexpected argument 'x'"},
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

// The card, its format and the saved card: values after "=" or as the next argument,
// the options by their starts; what does not go together is refused before anything runs.
TEST(CommandLineTest, CardFormatAndSave) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    std::string card;
    std::string format;
    std::string save;
    std::string refusal = "";  // its first line
  };
  const Case cases[] = {
      {{"--card", "race.csv"}, Action::Card, "race.csv", "table", ""},
      {{"--card=race.csv", "--format=csv"}, Action::Card, "race.csv", "csv", ""},
      {{"--format", "json", "--ca", "-"}, Action::Card, "-", "json", ""},
      {{"--card", "--help"}, Action::Card, "--help", "table", ""},  // a value, as getopt has it
      {{"--save", "horses.csv"}, Action::Run, "", "table", "horses.csv"},
      {{"--s=horses.csv"}, Action::Run, "", "table", "horses.csv"},
      {{"--card"}, Action::Refuse, "", "", "", "veskamorlin: option '--card' requires an argument"},
      {{"--card="},
       Action::Refuse,
       "",
       "",
       "",
       "veskamorlin: option '--card' requires an argument"},
      {{"--card", "a", "--card", "b"},
       Action::Refuse,
       "",
       "",
       "",
       "veskamorlin: option '--card' given twice"},
      {{"--format", "csv"},
       Action::Refuse,
       "",
       "",
       "",
       "veskamorlin: '--format' goes with '--card'"},
      {{"--card", "a", "--format", "xml"},
       Action::Refuse,
       "",
       "",
       "",
       "veskamorlin: invalid argument 'xml' for '--format'; valid arguments are 'table', 'csv', "
       "'json'"},
      {{"--card", "a", "--save", "b"},
       Action::Refuse,
       "",
       "",
       "",
       "veskamorlin: '--save' keeps the dialogue's horses; '--card' rates a file's: not both"},
      {{"--card", "a", "b"}, Action::Refuse, "", "", "", "veskamorlin: unexpected argument 'b'"},
      {{"--save", "a", "--help"}, Action::Help, "", "table", ""},
  };
  const std::map<std::string, card::Format> kFormats = {
      {"table", card::Format::Table}, {"csv", card::Format::Csv}, {"json", card::Format::Json}};
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(" [") + argument + "]";
    SCOPED_TRACE("arguments:" + shown);
    const CommandLine command = readCommandLine(c.arguments, "6.6");
    EXPECT_EQ(command.action, c.action);
    if (c.action == Action::Refuse) {
      EXPECT_EQ(command.exitStatus, 2);
      EXPECT_EQ(command.text.substr(0, command.text.find('\n')), c.refusal);
    } else if (c.action != Action::Help) {
      EXPECT_EQ(command.cardPath, c.card);
      EXPECT_EQ(command.format, kFormats.at(c.format));
      EXPECT_EQ(command.savePath, c.save);
    }
  }
}

// The card's separator where its header row is not to decide it: the three a spreadsheet
// writes, a tab also by name; anything else refused, and only for a card.
TEST(CommandLineTest, TheCardsSeparator) {
  struct Case {
    std::vector<const char*> arguments;
    std::optional<char> delimiter;
    std::string refusal = "";  // its first line
  };
  const Case cases[] = {
      {{"--card", "a"}, std::nullopt},
      {{"--card", "a", "--delimiter", ";"}, ';'},
      {{"--card", "a", "--delimiter=,"}, ','},
      {{"--card", "a", "--delimiter", "\t"}, '\t'},
      {{"--card", "a", "--del=tab"}, '\t'},
      {{"--card", "a", "--delimiter", "|"},
       std::nullopt,
       "veskamorlin: invalid argument '|' for '--delimiter'; valid arguments are ',', ';', 'tab'"},
      {{"--card", "a", "--delimiter", ";;"},
       std::nullopt,
       "veskamorlin: invalid argument ';;' for '--delimiter'; valid arguments are ',', ';', "
       "'tab'"},
      {{"--delimiter", ";"}, std::nullopt, "veskamorlin: '--delimiter' goes with '--card'"},
      {{"--save", "b", "--delimiter", ";"},
       std::nullopt,
       "veskamorlin: '--delimiter' goes with '--card'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const CommandLine command = readCommandLine(c.arguments, "6.6");
    if (c.refusal.empty()) {
      EXPECT_EQ(command.action, Action::Card);
      EXPECT_EQ(command.delimiter, c.delimiter);
    } else {
      EXPECT_EQ(command.action, Action::Refuse);
      EXPECT_EQ(command.text.substr(0, command.text.find('\n')), c.refusal);
    }
  }
}

// A shortened option is the option itself: the same text, not a text of its own.
TEST(CommandLineTest, AShortenedOptionAnswersAsTheWholeOne) {
  const struct {
    const char* whole;
    const char* shortened;
  } cases[] = {{"--help", "--he"}, {"--version", "--v"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortened);
    const std::vector<const char*> whole = {c.whole};
    const std::vector<const char*> shortened = {c.shortened};
    EXPECT_EQ(readCommandLine(shortened, "6.6").text, readCommandLine(whole, "6.6").text);
  }
}

// The version's name line stays as scripts read it; the copyright follows, and with no
// licence file in the project, no licence or warranty lines.
TEST(CommandLineTest, VersionIsTheNameLineAndTheCopyright) {
  const std::vector<const char*> arguments = {"--version"};
  EXPECT_EQ(readCommandLine(arguments, "6.6").text,
            "veskamorlin 6.6\n"
            "Copyright (C) 2026 The VESKAMORLIN developers\n");
}

// An argument is shown back in the refusal, but nothing in it reaches the terminal as a
// control: escape sequences, other control bytes, C1 controls raw or in UTF-8,
// bidirectional controls and bytes that are no UTF-8 are spelt out.
TEST(CommandLineTest, ARefusedArgumentCannotActOnTheTerminal) {
  const struct {
    std::vector<const char*> arguments;
    std::string firstLine;
  } cases[] = {
      {{"\x1b]0;pwned\x07\x1b[2J\r\n\xc2\x9b"},
       "veskamorlin: unexpected argument '\\x1B]0;pwned\\x07\\x1B[2J\\x0D\\x0A\\u009B'"},
      {{"--\x1b[2J"}, "veskamorlin: unrecognized option '--\\x1B[2J'"},
      {{"--=\x1b[2J"},
       "veskamorlin: option '--=\\x1B[2J' is ambiguous; possibilities: '--card' "
       "'--delimiter' '--format' '--help' '--save' '--version'"},
      {{"--",
        "--\x9b"
        "2J"},
       "veskamorlin: unexpected argument '--\\x9B2J'"},
      {{"--\xe2\x80\xae"
        "draC"},
       "veskamorlin: unrecognized option '--\\u202EdraC'"},
      {{"--card", "x", "--format", "csv\xe2\x81\xa6"},
       "veskamorlin: invalid argument 'csv\\u2066' for '--format'; valid arguments are 'table', "
       "'csv', 'json'"},
      {{"--card", "x", "--format", "c\xe9sv"},
       "veskamorlin: invalid argument 'c\\xE9sv' for '--format'; valid arguments are 'table', "
       "'csv', 'json'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const CommandLine command = readCommandLine(c.arguments, "6.6");
    const std::string firstLine = command.text.substr(0, command.text.find('\n'));
    EXPECT_EQ(firstLine, c.firstLine);
    for (const char ch : firstLine) {
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << int(static_cast<unsigned char>(ch));
    }
  }
}

}  // namespace
}  // namespace veskamorlin
