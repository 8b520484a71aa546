#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/BitCast.h"
#include "numbers/NumberFormat.h"

namespace veskamorlin {
namespace {

struct Case {
  const char* name;
  float value;
  const char* expected;
};

void expectTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(formatNumber(c.value), c.expected)
        << c.name << ": value " << std::hexfloat << c.value << " (bits 0x" << std::hex
        << bitCast<std::uint32_t>(c.value) << ")";
  }
}

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();
constexpr float kSmallestSubnormal = std::numeric_limits<float>::denorm_min();

TEST(NumberFormatTest, EverydayValues) {
  expectTexts({
      {"zero", 0.0f, " 0 "},
      {"negative zero gets the blank", -0.0f, " 0 "},
      {"whole", 25.0f, " 25 "},
      {"whole with an inner zero", 108.0f, " 108 "},
      {"negative whole", -3.0f, "-3 "},
      {"half has no zero before the point", 0.5f, " .5 "},
      {"negative half", -0.5f, "-.5 "},
      {"negative fraction", -0.75f, "-.75 "},
      {"exact fraction", 97.5f, " 97.5 "},
      {"97.3 is 97.30000305... as a single", 97.3f, " 97.3 "},
      {"one third", 1.0f / 3.0f, " .3333333 "},
      {"two thirds rounds up", 2.0f / 3.0f, " .6666667 "},
      {"123.456 is 123.45600128... as a single", 123.456f, " 123.456 "},
      {"0.1 is 0.10000000149... as a single", 0.1f, " .1 "},
      {"0.01 is 0.0099999997764... and carries through the nines", 0.01f, " .01 "},
      {"eight digits, the 8th below 5", 999999.9375f, " 999999.9 "},
      {"the largest single below 1", 1.0f - 0x1p-24f, " .9999999 "},
      {"0.0012345 keeps its leading zeros", 0.0012345f, " .0012345 "},
  });
}

TEST(NumberFormatTest, PlainAndScientificBoundaries) {
  expectTexts({
      {"seven digits whole", 1234567.0f, " 1234567 "},
      {"largest seven-digit whole", 9999999.0f, " 9999999 "},
      {"one with six zeros", 1000000.0f, " 1000000 "},
      {"eight digits whole rounds to seven", 12345678.0f, " 1.234568E+07 "},
      {"ten million", 10000000.0f, " 1E+07 "},
      {"9999999.5 is 10000000 as a single", 9999999.5f, " 1E+07 "},
      {"twenty million", 20000000.0f, " 2E+07 "},
      {"2^24", 16777216.0f, " 1.677722E+07 "},
      {"1e-7, exponent -7 and the point first", 0.0000001f, " .0000001 "},
      {"5e-7 is 4.99999987...e-7 and rounds up to 5", 0.0000005f, " .0000005 "},
      {"1e-8 is 9.9999999392e-9 and carries to exponent -8", 0.00000001f, " 1E-08 "},
      {"5e-8, exponent -8", 0.00000005f, " 5E-08 "},
      {"1.2e-7, digits 12 with exponent -8", 0.00000012f, " 1.2E-07 "},
      {"1.5e-7 is 1.500000053e-7", 0.00000015f, " 1.5E-07 "},
      {"seven digits right after the point", 0.1234567f, " .1234567 "},
      {"eight digits after the point round to seven", 0.12345678f, " .1234568 "},
      {"six digits after one zero, exponent -7", 0.0123456f, " .0123456 "},
      {"seven digits after one zero, exponent -8", 0.01234567f, " 1.234567E-02 "},
      {"seven digits after two zeros, exponent -9", 0.001234567f, " 1.234567E-03 "},
      {"3.4e38", 3.4e38f, " 3.4E+38 "},
  });
}

TEST(NumberFormatTest, ExtremesAndNegativeScientific) {
  expectTexts({
      {"smallest subnormal, 1.4012984643e-45", kSmallestSubnormal, " 1.401298E-45 "},
      {"negative smallest subnormal", -kSmallestSubnormal, "-1.401298E-45 "},
      {"largest subnormal, 1.1754942107e-38", kSmallestNormal - kSmallestSubnormal,
       " 1.175494E-38 "},
      {"smallest normal, 1.1754943508e-38", kSmallestNormal, " 1.175494E-38 "},
      {"largest single, 3.4028234664e38", kLargest, " 3.402823E+38 "},
      {"negative largest single", -kLargest, "-3.402823E+38 "},
      {"negative ten million", -10000000.0f, "-1E+07 "},
      {"negative eight digits", -12345678.0f, "-1.234568E+07 "},
      {"negative 1.2e-7", -0.00000012f, "-1.2E-07 "},
      {"negative 1.5e-10 is 1.49999998533e-10", -1.5e-10f, "-1.5E-10 "},
      {"negative plain at the small end", -0.0000001f, "-.0000001 "},
      {"negative seven digits", -1234567.0f, "-1234567 "},
  });
}

// Rounding goes twice: the exact value to 16 digits, then those to 7 by the 8th digit
// alone, a 5 rounding up. For singles this ends in the same 7 digits as rounding the
// exact value half away from zero (no single lies close enough below a 7-digit halfway
// point for the 16-digit step to reach it), so the cases below pin down what a different
// first step or a different tie rule would get wrong.
TEST(NumberFormatTest, RoundsToSixteenDigitsThenToSeven) {
  expectTexts({
      // Exact halfway points with an even 7th digit: printf("%.6e") rounds these to even.
      {"1234566.5 exactly, a tie", 1234566.5f, " 1234567 "},
      {"0.12890625 exactly, a tie", 0.12890625f, " .1289063 "},
      {"0.0048828125 exactly, a tie", 0.0048828125f, " 4.882813E-03 "},
      // The shortest text that reads back as this single is "1.0000005", but its exact
      // value 1.000000476837158... has a 4 in the 8th place.
      {"1.0000005 is 1.00000047683...", 1.0000005f, " 1 "},
      // Exact 1.000154495239257...: rounding to 9 digits first gives 1.00015450 and then
      // rounds up.
      {"1.0001545 is 1.00015449523...", 1.0001545f, " 1.000154 "},
      // Exact 237395449999999893504: the 16-digit step gives 2.373954499999999, eight
      // nines after the 4, so any first step of 15 digits or fewer wrongly rounds up.
      {"2.3739545e20 is 2.373954499999998935e20", 2.3739545e20f, " 2.373954E+20 "},
      // Exact 1.9491924999999910586e38: seven nines after the 4.
      {"1.9491925e38 is 1.94919249999999106e38", 1.9491925e38f, " 1.949192E+38 "},
      // Eight digits with a 5 in the 8th place, 1000000.5 exactly.
      {"1000000.5 exactly carries into the 7th digit", 1000000.5f, " 1000001 "},
  });
}

// Never given to the system's arithmetic results; the texts only have to be harmless.
TEST(NumberFormatTest, InfinityAndNaNHaveTextsOfTheirOwn) {
  expectTexts({
      {"infinity", std::numeric_limits<float>::infinity(), " INF "},
      {"negative infinity", -std::numeric_limits<float>::infinity(), "-INF "},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), " NAN "},
  });
}

// The digits of a text without the point, the leading zeros and, since plain whole
// numbers carry their zeros, the trailing zeros.
std::string significantDigits(const Text& text) {
  std::string digits;
  for (char ch : text.substr(0, text.find('E'))) {
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  const std::size_t last = digits.find_last_not_of('0');
  digits.erase(last == std::string::npos ? 0 : last + 1);
  return digits;
}

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A fraction part: digits, the last not 0.
bool isFraction(std::string_view s) {
  return !s.empty() && allDigits(s) && s.back() != '0';
}

// " 0 ", " 12 ", " 1.5 ", " .25 " or " 1.5E+07 ": a blank, the digits, a blank.
bool hasNumberShape(const Text& text) {
  if (text.size() < 3 || text.front() != ' ' || text.back() != ' ') return false;
  const std::string_view body = std::string_view(text).substr(1, text.size() - 2);
  const std::size_t e = body.find('E');
  if (e != std::string_view::npos) {
    const std::string_view mantissa = body.substr(0, e);
    const std::string_view exponent = body.substr(e + 1);
    const bool exponentOk = exponent.size() == 3 && (exponent[0] == '+' || exponent[0] == '-') &&
                            allDigits(exponent.substr(1));
    const bool leadOk = !mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9';
    const bool restOk =
        mantissa.size() == 1 || (mantissa[1] == '.' && isFraction(mantissa.substr(2)));
    return exponentOk && leadOk && restOk;
  }
  if (body == "0") return true;
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const bool wholeOk = whole.empty() || (whole[0] != '0' && allDigits(whole));
  if (point == std::string_view::npos) return !whole.empty() && wholeOk;
  return wholeOk && isFraction(body.substr(point + 1));
}

// The layout rules over a spread of bit patterns: a sign position, at most seven digits
// without a trailing zero in scientific form or after a point, one trailing blank, and
// a negative value shows the text of its magnitude with "-" in the sign position.
TEST(NumberFormatTest, EveryTextHasTheSameShape) {
  for (const char* good : {" 0 ", " 12 ", " 1.5 ", " .25 ", " 1E+07 ", " 1.5E-08 "}) {
    ASSERT_TRUE(hasNumberShape(good)) << good;
  }
  for (const char* bad : {" 1.50 ", " 01 ", " . ", " 1. ", "1 ", " 1E7 ", " 1.0E+07 ", " 0.5 "}) {
    ASSERT_FALSE(hasNumberShape(bad)) << bad;
  }
  std::uint32_t state = 0x9E3779B9u;
  for (int i = 0; i < 20000; ++i) {
    // xorshift32: a fixed sequence of bit patterns over all exponents.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::uint32_t bits = state & 0x7FFFFFFFu;
    if (bits >= 0x7F800000u) continue;
    const float value = bitCast<float>(bits);
    const Text text = formatNumber(value);
    EXPECT_TRUE(hasNumberShape(text)) << "bits 0x" << std::hex << bits << ": \"" << text << "\"";
    EXPECT_LE(significantDigits(text).size(), 7u)
        << "bits 0x" << std::hex << bits << ": \"" << text << "\"";
    Text negated(1, value == 0.0f ? ' ' : '-');
    negated.append(text, 1);
    EXPECT_EQ(formatNumber(-value), negated) << "bits 0x" << std::hex << bits;
  }
}

}  // namespace
}  // namespace veskamorlin
