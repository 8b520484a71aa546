#include <gtest/gtest.h>

#include <string_view>

#include "cp437/TextCompare.h"

namespace veskamorlin {
namespace {

// The ASCII letters alone meet their other case: the bytes either side of each range
// stay themselves, and so does a letter beyond ASCII (É and é in Latin-1).
TEST(TextCompareTest, TheCaseOfTheAsciiLettersAlone) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"y", "Y", true},
      {"TMUX", "tmux", true},
      {"iTerm.app", "ITERM.APP", true},
      {"Sprint-Sprint", "sprint-sprint", true},
      {"AZ", "az", true},
      {"y", "yes", false},
      {"yes", "y", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC9", "\xE9", false},  // É and é in Latin-1
      {"n", "y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace veskamorlin
