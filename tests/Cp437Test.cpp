/*
 * Checks the code page 437 conversions against known glyphs: code to Unicode, Unicode back to
 * code, and code to UTF-8. Two of the tests walk the range of codes, so a table entry that turns
 * into a control character or no longer maps back is caught even where the samples miss it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Cp437.h"

namespace veskamorlin {
namespace {

TEST(Cp437Test, GlyphsOfTheBoxesAndTheControlCodes) {
  struct Case {
    std::uint8_t code;
    char32_t unicode;
  };
  for (const Case& c : std::vector<Case>{{176, 0x2591},
                                         {186, 0x2551},
                                         {187, 0x2557},
                                         {188, 0x255D},
                                         {200, 0x255A},
                                         {201, 0x2554},
                                         {205, 0x2550},
                                         {0, 0x20},
                                         {1, 0x263A},
                                         {7, 0x2022},
                                         {10, 0x25D9},
                                         {27, 0x2190},
                                         {127, 0x2302},
                                         {128, 0xC7},
                                         {225, 0xDF},
                                         {255, 0xA0},
                                         {'A', 'A'}}) {
    EXPECT_EQ(cp437ToUnicode(c.code), c.unicode) << int(c.code);
  }
}

TEST(Cp437Test, NoCodeShowsAsAControlCharacter) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    const char32_t u = cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << code;
  }
}

TEST(Cp437Test, ReverseMapFindsEveryCodeButTheBlankOfZero) {
  // Codes 0 and 32 both show as U+0020 and the reverse map answers 32, so the walk starts at 1.
  for (int code = 1; code < 256; ++code) {
    auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_EQ(unicodeToCp437(U' '), 32);
  // Two characters lead to 225: U+00DF, which is what 225 shows as, and U+03B2, accepted on the
  // way back only.
  EXPECT_EQ(unicodeToCp437(U'\u03B2'), 225);
  EXPECT_FALSE(unicodeToCp437(U'\u20AC').has_value());
}

TEST(Cp437Test, Utf8Encoding) {
  std::string out;
  appendCp437AsUtf8(out, 'a');
  appendCp437AsUtf8(out, 130);  // é, two bytes
  appendCp437AsUtf8(out, 201);  // ╔, three bytes
  appendUtf8(out, U'\U0001F40E');
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x95\x94\xF0\x9F\x90\x8E");
}

}  // namespace
}  // namespace veskamorlin
