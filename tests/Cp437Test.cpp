/*
 * Pins the code page 437 tables in both directions, their UTF-8 output and the sorting of UTF-8
 * lead bytes. Known codes fix the glyphs, then loops over the code range check what a few samples
 * would miss: no control characters come out, and codes survive the trip to Unicode and back. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cp437/Cp437.h"

namespace veskamorlin {
namespace {

// Codes below 32 and 127 are expected as pictures, not as control characters: 7 is the bullet
// U+2022, and 0 is a plain space.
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
  for (int code = 0; code < 256; ++code) {
    const char32_t u = cp437ToUnicode(static_cast<std::uint8_t>(code));
    // Shuts out 0 to 0x1F and 0x7F to 0x9F; 0xA0 stays allowed because code 255 maps to it.
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << code;
  }
}

// Codes 0 and 32 both show as U+0020, so the way back can give just one of them, and it gives 32.
TEST(Cp437Test, ReverseMapFindsEveryCodeButTheBlankOfZero) {
  for (int code = 1; code < 256; ++code) {
    auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_EQ(unicodeToCp437(U' '), 32);
  // Beta is a second way in to 225, whose own glyph is U+00DF, so the reverse map takes more than
  // the forward one gives.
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

// The lead bytes at each edge of their ranges, and the bytes either side that begin no
// character of more than one byte.
TEST(Cp437Test, WhatALeadByteOfUtf8Says) {
  // For 0xdf the lead keeps its low five bits, 0x1f, one byte follows, and 0x80 is the least value
  // that length may carry.
  struct Case {
    std::uint8_t byte;
    std::optional<Utf8Lead> lead;
  };
  const Case cases[] = {
      {0x00, std::nullopt},
      {0x7f, std::nullopt},
      {0x80, std::nullopt},
      {0xbf, std::nullopt},
      {0xc0, std::nullopt},
      {0xc1, std::nullopt},
      {0xc2, Utf8Lead{1, 0x02, 0x80}},
      {0xdf, Utf8Lead{1, 0x1f, 0x80}},
      {0xe0, Utf8Lead{2, 0x00, 0x800}},
      {0xed, Utf8Lead{2, 0x0d, 0x800}},
      {0xef, Utf8Lead{2, 0x0f, 0x800}},
      {0xf0, Utf8Lead{3, 0x00, 0x10000}},
      {0xf4, Utf8Lead{3, 0x04, 0x10000}},
      {0xf5, std::nullopt},
      {0xf8, std::nullopt},
      {0xff, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::optional<Utf8Lead> lead = utf8Lead(c.byte);
    ASSERT_EQ(lead.has_value(), c.lead.has_value());
    if (!lead) continue;
    EXPECT_EQ(lead->continuationBytes, c.lead->continuationBytes);
    EXPECT_EQ(static_cast<std::uint32_t>(lead->bits), static_cast<std::uint32_t>(c.lead->bits));
    EXPECT_EQ(static_cast<std::uint32_t>(lead->smallest),
              static_cast<std::uint32_t>(c.lead->smallest));
  }
}

}  // namespace
}  // namespace veskamorlin
