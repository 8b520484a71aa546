#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/TestKit.h"
#include "terminal/TerminalDescription.h"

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

  for (const char* none : {"veskamorlin-no-such-terminal", "", "../../etc/passwd"}) {
    EXPECT_FALSE(readTerminalDescription(none, {"kich1"}).has_value()) << none;
  }
  EXPECT_FALSE(readTerminalDescription(nullptr, {"kich1"}).has_value());
}

}  // namespace
}  // namespace veskamorlin
