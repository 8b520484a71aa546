#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kit/TestKit.h"
#include "protocol/TerminalCapabilities.h"
#include "terminal/Terminfo.h"

namespace veskamorlin {
namespace {

std::vector<std::string> shown(const std::vector<DescribedKey>& keys) {
  std::vector<std::string> all;
  for (const DescribedKey& key : keys) all.push_back(key.name + "=" + test::shownBytes(key.bytes));
  return all;
}

// An entry of the tests' own, compiled into a directory of its own and found there by
// TERMINFO as any user's entry would be: its colours, its keypad mode as written (padding
// and all: what is sent is decided later), and the keys of the names asked for that it
// has, in the order asked, an extended name among them.
TEST(TerminalDescriptionTest, AnEntryGivesItsColoursKeypadModeAndKeys) {
  char pattern[] = "/tmp/veskamorlin-terminfo-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  const std::string compile =
      std::string("tic -x -o ") + dir + " " VESKAMORLIN_FIXTURE_DIR "/described.terminfo";
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  ::setenv("TERMINFO", dir, 1);
  const auto description = readTerminalDescription(
      "veskamorlin-test", {"khome", "kdch1", "kich1", "kDC5", "kf5", "kf6", "kUP9"});
  ::unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->colours, 16);
  EXPECT_TRUE(description->alternateScreen);
  EXPECT_EQ(test::shownBytes(description->keypadOn), test::shownBytes("\x1b[?1h\x1b=$<2>"));
  EXPECT_EQ(test::shownBytes(description->keypadOff), test::shownBytes("\x1b[?1l\x1b>"));
  EXPECT_EQ(shown(description->keys),
            (std::vector<std::string>{
                "kdch1=" + test::shownBytes("\x1b[P"), "kich1=" + test::shownBytes("\x1b[4h"),
                "kDC5=" + test::shownBytes("\x1b[3;5~"), "kf5=" + test::shownBytes("\x1b[15~")}));
}

// Entries of the system's database: st's (its editing keys as keypad transmit mode sends
// them), one without colours, and names of no entry.
TEST(TerminalDescriptionTest, TheSystemsEntriesAndNamesOfNone) {
  const auto st = readTerminalDescription("st-256color", {"kich1", "kdch1"});
  ASSERT_TRUE(st.has_value()) << "st-256color's entry (ncurses-term) is missing";
  EXPECT_EQ(st->colours, 256);
  EXPECT_EQ(test::shownBytes(st->keypadOn), test::shownBytes("\x1b[?1h\x1b="));
  EXPECT_EQ(shown(st->keys), (std::vector<std::string>{"kich1=" + test::shownBytes("\x1b[2~"),
                                                       "kdch1=" + test::shownBytes("\x1b[3~")}));

  const auto mono = readTerminalDescription("xterm-mono", {});
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(mono->colours, std::nullopt);

  // A second screen only where the entry's own way onto one is mode 1049, and then not
  // sent where it is not: "ansi" is many terminals, few of which know the mode.
  for (const auto& [name, second] : {std::pair{"st-256color", true},
                                     {"xterm-256color", true},
                                     {"rxvt-unicode-256color", true},
                                     {"tmux-256color", true},
                                     {"ansi", false},
                                     {"sun", false}}) {
    const auto entry = readTerminalDescription(name, {});
    ASSERT_TRUE(entry.has_value()) << name;
    EXPECT_EQ(entry->alternateScreen, second) << name;
    EXPECT_EQ(TerminalCapabilities::fromEnvironment({.term = name}, entry).alternateScreen, second)
        << name;
  }

  for (const char* none : {"veskamorlin-no-such-terminal", "", "../../etc/passwd"}) {
    EXPECT_FALSE(readTerminalDescription(none, {"kich1"}).has_value()) << none;
  }
  EXPECT_FALSE(readTerminalDescription(nullptr, {"kich1"}).has_value());
}

// Keypad transmit from an entry is taken only where its smkx and rmkx are the keypad
// modes alone (cursor keys and keypad application mode, in either order, padding dropped)
// and rmkx gives back every mode smkx sets; any other byte refuses the pair as a whole and
// the program's own rule for the terminal decides (none for xterm, the DEC modes for st).
TEST(TerminalDescriptionTest, KeypadTransmitIsTakenOnlyWhereItIsTheKeypadModes) {
  const std::string dec = "\x1b[?1h\x1b=";     // cursor keys and keypad application mode
  const std::string decOff = "\x1b[?1l\x1b>";  // cursor keys normal, keypad numeric
  struct Case {
    const char* what;
    const char* term;
    std::string smkx;
    std::string rmkx;
    bool taken;
    std::string keypadOn;
    std::string keypadOff;
  };
  const Case cases[] = {
      // Refused: what the terminal would do besides.
      {"mouse reports", "xterm",
       "\x1b[?1000h\x1b[?1006h\x1b[?1h\x1b=",  // mouse tracking, SGR reports, then dec
       "\x1b[?1000l\x1b[?1006l\x1b[?1l\x1b>", false, dec, decOff},
      {"mouse reports at the end", "xterm", dec, decOff + "\x1b[?1000h", false, dec, decOff},
      {"the scrollback erased", "xterm", dec + "\x1b[3J", decOff, false, dec, decOff},
      {"the window resized", "xterm", "\x1b[8;5;20t" + dec, decOff, false, dec, decOff},
      {"the alternate screen left", "xterm", dec, "\x1b[?1049l" + decOff, false, dec, decOff},
      {"a character set shifted (LS2)", "xterm", "\x1bn" + dec, decOff, false, dec, decOff},
      {"local echo (SRM)", "xterm", "\x1b[12l" + dec, decOff, false, dec, decOff},
      {"a mode beside the cursor keys'", "xterm", "\x1b[?1;1000h\x1b=", decOff, false, dec, decOff},
      {"an eight-bit CSI", "xterm", "\x9b?1h\x1b=", decOff, false, dec, decOff},
      {"a sequence cut short", "xterm", "\x1b[?1h\x1b", decOff, false, dec, decOff},
      {"the other way's form", "xterm", "\x1b[?1l\x1b=", "\x1b>", false, dec, decOff},
      {"the other way's form at the end", "xterm", "\x1b=", "\x1b=", false, dec, decOff},
      {"a mode twice", "xterm", "\x1b=\x1b=", "\x1b>", false, dec, decOff},
      {"a mode not given back", "xterm", dec, "\x1b>", false, dec, decOff},
      {"no way back", "xterm", dec, "", false, dec, decOff},
      {"padding alone", "xterm", "$<5>", "$<5>", false, dec, decOff},
      {"padding of no number", "xterm", "\x1b=$<\x1b[3J>", "\x1b>", false, dec, decOff},
      {"padding not closed", "xterm", "\x1b=$<5", "\x1b>", false, dec, decOff},
      {"st, whose keypad would lose its arrows", "st-256color", dec, decOff, false, dec, decOff},
      // Taken, as the entry has them.
      {"xterm's", "xterm", dec, decOff, true, dec, decOff},
      {"the keypad alone", "foot", "\x1b=", "\x1b>", true, "\x1b=", "\x1b>"},
      {"the cursor keys alone", "xterm", "\x1b[?1h", "\x1b[?1l", true, "\x1b[?1h", "\x1b[?1l"},
      {"keypad first", "xterm", "\x1b=\x1b[?1h", "\x1b>\x1b[?1l", true, "\x1b=\x1b[?1h",
       "\x1b>\x1b[?1l"},
      {"each way its own order", "xterm", dec, "\x1b>\x1b[?1l", true, dec, "\x1b>\x1b[?1l"},
      {"more given back than taken", "xterm", "\x1b=", decOff, true, "\x1b=", decOff},
      {"padding dropped", "xterm", "\x1b[?1h$<5>\x1b=$<2/>", "$<10.5*/>\x1b[?1l\x1b>$<.5/*>", true,
       dec, decOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + test::shownBytes(c.smkx) + " / " +
                 test::shownBytes(c.rmkx));
    const auto got = TerminalCapabilities::fromEnvironment(
        {.term = c.term}, TerminalDescription{256, c.smkx, c.rmkx, {}});
    EXPECT_EQ(got.keypadTransmit, c.taken);
    EXPECT_EQ(test::shownBytes(got.keypadOn), test::shownBytes(c.keypadOn));
    EXPECT_EQ(test::shownBytes(got.keypadOff), test::shownBytes(c.keypadOff));
  }
}

}  // namespace
}  // namespace veskamorlin
