#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cp437/Cp437.h"
#include "cp437/ShownText.h"
#include "kit/TestKit.h"

namespace veskamorlin {
namespace {

using test::hexBytes;

TEST(ShownTextTest, WhatCouldActOnATerminalIsSpeltOut) {
  struct Case {
    std::string what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII", "Bold Venture, Jr. (2)", "Bold Venture, Jr. (2)"},
      {"C0 controls", std::string("A\0B\a\b\t\n\r\x1b[2J", 12),
       "A\\x00B\\x07\\x08\\x09\\x0A\\x0D\\x1B[2J"},
      {"the last C0 and DEL", "\x1f\x7f", "\\x1F\\x7F"},
      {"raw C1 bytes",
       "\x9d"
       "0;PWNED\x9c \x80\x9b\x9f",
       "\\x9D0;PWNED\\x9C \\x80\\x9B\\x9F"},
      {"C1 encoded in UTF-8",
       "\xc2\x9d"
       "0;PWNED\xc2\x9c \xc2\x80\xc2\x9b\xc2\x9f",
       "\\u009D0;PWNED\\u009C \\u0080\\u009B\\u009F"},
      {"embeddings, overrides and their end",
       "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"isolates and their end", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\u2066\\u2067\\u2068\\u2069"},
      {"direction marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200E\\u200F\\u061C"},
      {"a reordered name",
       "bullet\xe2\x80\xae"
       "fdp.exe",
       "bullet\\u202Efdp.exe"},
      // Next to the controls, but characters that show.
      {"neighbours kept",
       "\xc2\xa0\xc2\xbf\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
       "\xc2\xa0\xc2\xbf\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},
      // Continuation bytes 0x9D and 0x9C inside characters of a UTF-8 terminal's own.
      {"UTF-8 kept",
       "\xc3\x9d"
       "clair \xc3\x9c \xe2\x95\x94 \xf0\x9f\x90\x8e",
       "\xc3\x9d"
       "clair \xc3\x9c \xe2\x95\x94 \xf0\x9f\x90\x8e"},
      {"Latin-1, not UTF-8", "\xe9t\xe9", "\\xE9t\\xE9"},
      {"a stray continuation byte",
       "A\xbf"
       "B",
       "A\\xBFB"},
      {"bytes UTF-8 never uses", "\xc0\xc1\xf5\xff", "\\xC0\\xC1\\xF5\\xFF"},
      {"an overlong form", "\xc0\xaf\xe0\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a character cut short",
       "\xe2\x80"
       "A\xe2\x80",
       "\\xE2\\x80A\\xE2\\x80"},
      {"an encoded C1 cut short", "\xc2", "\\xC2"},
      {"valid next to invalid", "\xc3\xa9\xff\xc3\xa9", "\xc3\xa9\\xFF\xc3\xa9"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + hexBytes(c.text));
    EXPECT_EQ(shownText(c.text), c.shown);
  }
}

// Whatever the text, what is shown is UTF-8 without a control or bidirectional character,
// so no terminal that takes UTF-8 is moved or reordered by it: every character on its own
// and every pair of bytes.
TEST(ShownTextTest, NothingShownActsOnAUtf8Terminal) {
  const auto acts = [](char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x61c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
  };
  const auto check = [&acts](const std::string& text) {
    const std::string shown = shownText(text);
    ASSERT_TRUE(isValidUtf8(shown)) << hexBytes(text) << "-> " << hexBytes(shown);
    for (std::size_t at = 0; at < shown.size();) {
      const Utf8Character character = *utf8At(shown, at);
      ASSERT_FALSE(acts(character.codePoint)) << hexBytes(text) << "-> " << hexBytes(shown);
      at += character.length;
    }
  };
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    std::string text;
    appendUtf8(text, c);
    check(text);
  }
  for (int pair = 0; pair < 0x10000; ++pair) {
    check({static_cast<char>(pair >> 8), static_cast<char>(pair & 0xff)});
  }
}

// On a terminal that is not UTF-8, a byte of a UTF-8 character may be a C1 control: "Ý"
// is C3 9D, and 9D opens an operating system command there. What the shown text kept of
// UTF-8 is spelt out as bytes too; what it spelt out already, and line ends, stay.
TEST(ShownTextTest, ForATerminalThatIsNotUtf8EveryByteBeyondAsciiIsSpeltOut) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"\xc3\x9d"
       "0;PWNED\xc3\x9c",
       "\\xC3\\x9D0;PWNED\\xC3\\x9C"},
      {"card.csv:2: bullet: \"" + shownText("\xe2\x80\xaey") + "\" is not y or n\n" +
           shownText("\xc3\xa9") + "\n",
       "card.csv:2: bullet: \"\\u202Ey\" is not y or n\n\\xC3\\xA9\n"},
      {shownText("\x9d\x1b"), "\\x9D\\x1B"},
      {"Rank  Horse\n   1  A\n", "Rank  Horse\n   1  A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hexBytes(c.text));
    EXPECT_EQ(shownInAscii(c.text), c.shown);
  }
}

TEST(ShownTextTest, TheLocaleSaysWhetherTheTerminalTakesUtf8) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "de_DE@euro", false},
      {nullptr, nullptr, "UTF-8", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      // The first that is set and not empty decides.
      {"C", nullptr, "C.UTF-8", false},
      {"C", "C.UTF-8", "C.UTF-8", false},
      {"", "C.UTF-8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},
      {"en_GB.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases) {
    const auto name = [](const char* value) {
      return value ? "\"" + std::string(value) + "\"" : std::string("unset");
    };
    SCOPED_TRACE("LC_ALL " + name(c.lcAll) + ", LC_CTYPE " + name(c.lcCtype) + ", LANG " +
                 name(c.lang));
    EXPECT_EQ(localeTakesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
}

}  // namespace
}  // namespace veskamorlin
