#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cp437/Text.h"
#include "kit/TestKit.h"
#include "numbers/BitCast.h"
#include "numbers/NumberScan.h"

namespace veskamorlin {
namespace {

// The input as a C string literal, so that blanks and control codes show in a failure.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::uint32_t bitsOf(float value) {
  return bitCast<std::uint32_t>(value);
}
float fromBits(std::uint32_t bits) {
  return bitCast<float>(bits);
}

constexpr ScanStatus kAccepted = ScanStatus::Accepted;
constexpr ScanStatus kRefused = ScanStatus::Refused;
constexpr ScanStatus kOverflow = ScanStatus::Overflow;
constexpr ScanStatus kTypeMismatch = ScanStatus::TypeMismatch;

struct NumberCase {
  std::string input;
  ScanStatus status;
  float value = 0.0f;  // compared bit for bit when accepted, so +0 and -0 differ
};

void expectNumbers(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    const NumberScan got = scanNumber(c.input);
    EXPECT_STREQ(scanStatusName(got.status), scanStatusName(c.status))
        << "input " << shown(c.input);
    if (got.status == kAccepted && c.status == kAccepted) {
      EXPECT_EQ(bitsOf(got.value), bitsOf(c.value))
          << "input " << shown(c.input) << ": got " << got.value << ", expected " << c.value;
    }
  }
}

TEST(ScanTextTest, ItemsAndRefusals) {
  struct Case {
    std::string input;
    ScanStatus status;
    Text value;
  };
  const std::vector<Case> cases = {
      {"", kAccepted, ""},
      {"   ", kAccepted, ""},
      {" \t\n ", kAccepted, ""},
      {"y", kAccepted, "y"},
      {" y ", kAccepted, "y"},
      {"\t\ny", kAccepted, "y"},
      {"Red Rum  ", kAccepted, "Red Rum"},
      {"y,", kRefused, ""},
      {"a,b", kRefused, ""},
      {",", kRefused, ""},
      {"a ,", kRefused, ""},
      {"\" y\"", kAccepted, " y"},
      {"\"a,b\"", kAccepted, "a,b"},
      {"  \"a b \"  ", kAccepted, "a b "},
      {"\"\"", kAccepted, ""},
      {"\"open to the end ,", kAccepted, "open to the end ,"},
      {"\"a\"b", kRefused, ""},
      {"\"a\",", kRefused, ""},
      {"\"a\" \"b\"", kRefused, ""},
      {"a\"b\"", kAccepted, "a\"b\""},
      // Only spaces are cut from the end of an unquoted item; other blanks stay.
      {"y\t", kAccepted, "y\t"},
      {"y \t ", kAccepted, "y \t"},
      {"\x01\xFF\xB0", kAccepted, "\x01\xFF\xB0"},
  };
  for (const Case& c : cases) {
    const TextScan got = scanText(c.input);
    EXPECT_STREQ(scanStatusName(got.status), scanStatusName(c.status))
        << "input " << shown(c.input);
    if (got.status == kAccepted && c.status == kAccepted) {
      EXPECT_EQ(got.value, c.value) << "input " << shown(c.input) << ": got " << shown(got.value);
    }
  }
}

TEST(ScanTextTest, TakesALineOfTheLongestLength) {
  const std::string line(255, 'x');
  const TextScan got = scanText(line);
  EXPECT_EQ(got.status, kAccepted);
  EXPECT_EQ(got.value, line);
}

TEST(ScanNumberTest, DecimalForms) {
  expectNumbers({
      {"", kAccepted, 0.0f},
      {"   ", kAccepted, 0.0f},
      {" \t\n ", kAccepted, 0.0f},
      {"5", kAccepted, 5.0f},
      {"  -12.75  ", kAccepted, -12.75f},
      {"+3", kAccepted, 3.0f},
      {".5", kAccepted, 0.5f},
      {"5.", kAccepted, 5.0f},
      {"00012.50", kAccepted, 12.5f},
      {"1 000", kAccepted, 1000.0f},
      {"1 2 3", kAccepted, 123.0f},
      {"\t1\t.\t5\t", kAccepted, 1.5f},
      {"- 1 . 5 e - 1", kAccepted, -0.15f},
      {"1e3", kAccepted, 1000.0f},
      {"1E+3", kAccepted, 1000.0f},
      {"1D3", kAccepted, 1000.0f},
      {"25d-1", kAccepted, 2.5f},
      {"1e 0 3", kAccepted, 1000.0f},
      {"E5", kAccepted, 0.0f},
      {"e", kAccepted, 0.0f},
      {"-E5", kAccepted, 0.0f},
      {".", kAccepted, 0.0f},
      {"-", kAccepted, 0.0f},
      {"+", kAccepted, 0.0f},
      {"-.", kAccepted, 0.0f},
      {"5E", kAccepted, 5.0f},
      {"5e+", kAccepted, 5.0f},
      {"5e-", kAccepted, 5.0f},
      {"5 E", kAccepted, 5.0f},
      {"0E99999", kAccepted, 0.0f},
      // Zero never carries a minus sign, also when a negative value underflows.
      {"-0", kAccepted, 0.0f},
      {"-0.000", kAccepted, 0.0f},
      {"-0e10", kAccepted, 0.0f},
      {"-1e-50", kAccepted, 0.0f},
      {"12,5", kRefused},
      {"1.2.3", kRefused},
      // Two points in a row without a digit read as 0; digits after them do not count.
      {"..", kAccepted, 0.0f},
      {"-. .", kAccepted, 0.0f},
      {"..E5", kAccepted, 0.0f},
      {"..5", kRefused},
      {"...", kRefused},
      {"0..", kRefused},
      {"12 kg", kRefused},
      {"$5", kRefused},
      {"5x", kRefused},
      {"1e5e5", kRefused},
      {"--5", kRefused},
      {"5 -", kRefused},
      {"1,000", kRefused},
  });
}

TEST(ScanNumberTest, SignificantDigitsAndScale) {
  const std::string manyZeros(240, '0');
  expectNumbers({
      {"0.1", kAccepted, fromBits(0x3DCCCCCD)},
      // Only 18 digits count: ...789 is read as ...780.
      {"1234567890123456789", kAccepted, fromBits(0x5D891088)},
      {"000000000000000000000000000000000000000000001234567890123456789", kAccepted,
       fromBits(0x5D891088)},
      // Dropped digits before the point still scale the value.
      {"1234567890123456789012345E-10", kAccepted, fromBits(0x56E0910C)},
      {std::string("1") + std::string(200, '0') + "E-190", kAccepted, 1e10f},
      // Leading zeros after the point are not significant but do scale.
      {std::string(".") + manyZeros + "1E250", kAccepted, 1e9f},
      {std::string(".") + manyZeros + "1", kAccepted, 0.0f},
      {"0.000000000000000000000000000000000000001", kAccepted, fromBits(0x000AE398)},
      {std::string(255, '9'), kOverflow},
  });
}

TEST(ScanNumberTest, RangeLimits) {
  expectNumbers({
      {"3.4E38", kAccepted, fromBits(0x7F7FC99E)},
      {"3.4028235E38", kAccepted, fromBits(0x7F7FFFFF)},
      {"-3.4028235E38", kAccepted, fromBits(0xFF7FFFFF)},
      {"3.4028236E38", kOverflow},
      {"-3.4028236E38", kOverflow},
      {"1e39", kOverflow},
      {"-1E39", kOverflow},
      {"1e309", kOverflow},
      {"1.7976931348623157E308", kOverflow},
      {"1E99999999999999999999", kOverflow},
      {"999999999999999999E296", kOverflow},
      {"1E331", kOverflow},
      {"1E332", kOverflow},
      // An error is reported even when the line would be refused anyway.
      {"1e39 kg", kOverflow},
      {"1e39,", kOverflow},
      {"1e-50", kAccepted, 0.0f},
      {"1e-400", kAccepted, 0.0f},
      {"1E-99999999999999999999", kAccepted, 0.0f},
      {"999999999999999999E-346", kAccepted, 0.0f},
      {"999999999999999999E-400", kAccepted, 0.0f},
      {"1E-329", kAccepted, 0.0f},
      // Gradual underflow.
      {"1.17549435E-38", kAccepted, fromBits(0x00800000)},
      {"1.1754942E-38", kAccepted, fromBits(0x007FFFFF)},
      {"1.4E-45", kAccepted, fromBits(0x00000001)},
      {"-1.4E-45", kAccepted, fromBits(0x80000001)},
      {"7.1E-46", kAccepted, fromBits(0x00000001)},
      {"7E-46", kAccepted, 0.0f},
  });
}

// Where the rounding of the intermediate value, then the rounding to double, then to
// single gives another single than rounding the written value once would.
TEST(ScanNumberTest, RoundsThroughExtendedAndDouble) {
  expectNumbers({
      // The double lands on the midpoint between 1 and the next single: ties to even.
      {"1.0000000596046448", kAccepted, 1.0f},
      {"1152921573326323812", kAccepted, fromBits(0x5D800000)},
      {"7.006492321624086E-46", kAccepted, 0.0f},
      {"7.0064923216241E-46", kAccepted, fromBits(0x00000001)},
      // The 19th digit is dropped, not rounded: ...845 is ...840, a double midpoint that
      // ties to the single midpoint below; ...850 lies above it.
      {"1152921573326323845", kAccepted, fromBits(0x5D800000)},
      {"1152921573326323.849E3", kAccepted, fromBits(0x5D800000)},
      {"115292157332632385E1", kAccepted, fromBits(0x5D800001)},
      // The intermediate value rounds onto a double midpoint that the written value
      // lies just beside; rounding straight to double would give the neighbouring single.
      {"344993665814399747E-18", kAccepted, fromBits(0x3EB0A302)},
      {"377844319441701762E10", kAccepted, fromBits(0x6D435748)},
      {"641394790670154338E-50", kAccepted, fromBits(0x0A053666)},
      {"194525172099850399E-43", kAccepted, fromBits(0x14C0A5FE)},
      // Around the top of the single range the double step decides as well.
      {"3.4028235677973362E38", kAccepted, fromBits(0x7F7FFFFF)},
      {"3.40282356779733661E38", kOverflow},
      {"340282356779733661637539395458142568448", kOverflow},
  });
}

TEST(ScanNumberTest, TypeSuffixes) {
  expectNumbers({
      {"5%", kAccepted, 5.0f},
      {"5 %", kAccepted, 5.0f},
      {"5% ", kAccepted, 5.0f},
      {"-32768%", kAccepted, -32768.0f},
      {"32767%", kAccepted, 32767.0f},
      {"00000000000000000012%", kAccepted, 12.0f},
      {"%", kAccepted, 0.0f},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"40000%", kTypeMismatch},
      {"5.5%", kTypeMismatch},
      {"5.%", kTypeMismatch},
      {"1E2%", kTypeMismatch},
      {"5E%", kTypeMismatch},
      {"5.5% kg", kTypeMismatch},
      {"5%x", kRefused},
      {"5%%", kRefused},
      {"5#", kAccepted, 5.0f},
      {"5!", kAccepted, 5.0f},
      {"5.5#", kAccepted, 5.5f},
      {"1E2!", kAccepted, 100.0f},
      {"5&", kAccepted, 5.0f},
      {"2147483647&", kAccepted, 2147483648.0f},
      {"-2147483648&", kAccepted, -2147483648.0f},
      {"2147483648&", kTypeMismatch},
      {"12345678901&", kTypeMismatch},
      {"1.0&", kTypeMismatch},
      // The range is checked before the suffix.
      {"1e39%", kOverflow},
  });
}

TEST(ScanNumberTest, OtherBases) {
  expectNumbers({
      {"&HFF", kAccepted, 255.0f},
      {"&hff", kAccepted, 255.0f},
      {"  &HfF  ", kAccepted, 255.0f},
      {"&HFFFF", kAccepted, -1.0f},
      {"&H8000", kAccepted, -32768.0f},
      {"&H7FFF", kAccepted, 32767.0f},
      {"&H10000", kAccepted, 65536.0f},
      {"&HFFFF&", kAccepted, 65535.0f},
      {"&H8000&", kAccepted, 32768.0f},
      {"&O17", kAccepted, 15.0f},
      {"&o17", kAccepted, 15.0f},
      {"&17", kAccepted, 15.0f},
      {"&177777", kAccepted, -1.0f},
      {"&", kAccepted, 0.0f},
      {"&H", kAccepted, 0.0f},
      {"&O", kAccepted, 0.0f},
      {"&H-1", kAccepted, -1.0f},
      {"&H-FFFF", kAccepted, -65535.0f},
      {"&-17", kAccepted, -15.0f},
      {"&+17", kAccepted, 15.0f},
      {"&HFFFFFFFF", kAccepted, -1.0f},
      {"&H-FFFFFFFF", kAccepted, 1.0f},
      {"&H7FFFFFFF", kAccepted, 2147483648.0f},
      {"&H80000000", kAccepted, -2147483648.0f},
      // Digits beyond 32 bits wrap around.
      {"&H100000000", kAccepted, 0.0f},
      {"&H123456789", kAccepted, fromBits(0x4E0D159E)},
      {"&HFFFF%", kAccepted, -1.0f},
      {"&H10000%", kTypeMismatch},
      {"&HFF!", kAccepted, 255.0f},
      {"&HFF#", kAccepted, 255.0f},
      {"&HFF&", kAccepted, 255.0f},
      {"&H 1F", kRefused},
      {"& 17", kRefused},
      {"&HFF #", kRefused},
      {"&HFFFF &", kRefused},
      {"&18", kRefused},
      {"&O8", kRefused},
      {"&HG", kRefused},
      {"&H1.5", kRefused},
      {"-&H1", kRefused},
  });
}

// Where long double is the x87 format, strtold reads decimal digits correctly rounded to
// its 64-bit significand: an independent reading of the same chain. Elsewhere (a quad
// long double reads to 113 bits and would round twice) the inputs are the same, and the
// digest of the program's results, recorded on the x87, stands in for the reading.
constexpr bool kLibraryReadsAtSixtyFourBits = LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384;
constexpr std::uint64_t kCorrectlyRoundedDigest = 0x3c2dc5707c3108b0;

std::uint64_t digestOfScans(const std::vector<NumberCase>& cases) {
  test::Digest digest;  // each status and value
  for (const NumberCase& c : cases) {
    const NumberScan got = scanNumber(c.input);
    digest.add((std::uint64_t{static_cast<std::uint8_t>(got.status)} << 32) | bitsOf(got.value), 5);
  }
  return digest.value();
}

// The chain computed from an independent, correctly rounded reading of the same digits.
NumberCase fromLibrary(const std::string& input, const std::string& significantPart) {
  const long double extended = std::strtold(significantPart.c_str(), nullptr);
  if (std::fabs(extended) > static_cast<long double>(std::numeric_limits<double>::max())) {
    return {input, kOverflow};
  }
  const double asDouble = static_cast<double>(extended);
  if (std::fabs(asDouble) >= 0x1p128 - 0x1p103) return {input, kOverflow};
  const float asSingle = static_cast<float>(asDouble);
  return {input, kAccepted, asSingle == 0.0f ? 0.0f : asSingle};
}

TEST(ScanNumberTest, AgreesWithACorrectlyRoundedReadingOfTheDigits) {
  std::mt19937_64 random(20240611);
  // The engine's output is the same everywhere; the standard library's distributions are
  // not (libc++ draws otherwise than libstdc++), so the picks are made from it directly.
  auto pick = [&random](int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
  };
  std::vector<NumberCase> cases;
  // Random digits at every scale, with and without dropped digits and a point.
  for (int i = 0; i < 3000; ++i) {
    std::string digits = std::to_string(pick(1, 9));
    const int length = i % 3 == 0 ? 18 : pick(1, 18);
    while (static_cast<int>(digits.size()) < length) digits += static_cast<char>('0' + pick(0, 9));
    // Digits past the 18th significant one take no part.
    std::string extra;
    if (length == 18) {
      for (int count = pick(0, 4); count > 0; --count) extra += static_cast<char>('0' + pick(0, 9));
    }
    const int scale = i % 4 == 0 ? pick(-400, 400) : pick(-65, 50);
    const std::string sign = pick(0, 1) == 0 ? "" : "-";
    const std::string exponent = std::string("E") + std::to_string(scale);
    const int point = pick(0, length);
    const std::string pointed = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                                digits.substr(static_cast<std::size_t>(point));
    // Digits dropped before the point scale by ten; after it they vanish.
    cases.push_back(fromLibrary(sign + digits + extra + exponent,
                                sign + digits + std::string(extra.size(), '0') + exponent));
    cases.push_back(fromLibrary(sign + pointed + extra + exponent, sign + pointed + exponent));
  }
  // Values within a few units of the 18th digit of a single or double midpoint, where
  // each rounding step matters.
  for (int i = 0; i < 3000; ++i) {
    char text[64];
    if (i % 2 == 0) {
      const float low = fromBits(static_cast<std::uint32_t>(random() % 0x7F7FFFFF));
      const long double midpoint = (static_cast<long double>(low) +
                                    std::nextafter(low, std::numeric_limits<float>::infinity())) /
                                   2;
      std::snprintf(text, sizeof text, "%.17LE", midpoint);
    } else {
      const double low = bitCast<double>(random() % 0x47EFFFFFE0000000);
      const long double midpoint = (static_cast<long double>(low) +
                                    std::nextafter(low, std::numeric_limits<double>::infinity())) /
                                   2;
      std::snprintf(text, sizeof text, "%.17LE", midpoint);
    }
    std::string input = text;
    const std::size_t e = input.find('E');
    const std::string lastDigits = input.substr(e - 2, 2);
    const int nudged = std::stoi(lastDigits) + pick(-3, 3);
    if (nudged >= 0 && nudged <= 99) {
      char two[4];
      std::snprintf(two, sizeof two, "%02d", nudged);
      input.replace(e - 2, 2, two);
    }
    cases.push_back(fromLibrary(input, input));
  }
  const std::uint64_t digest = digestOfScans(cases);
  if (kLibraryReadsAtSixtyFourBits) {
    expectNumbers(cases);
    EXPECT_EQ(digest, kCorrectlyRoundedDigest)
        << "the inputs changed: once they agree with strtold, record " << digest;
  } else {
    EXPECT_EQ(digest, kCorrectlyRoundedDigest) << "not the results of the x87's reading";
  }
}

TEST(CompareTextTest, OrdersByUnsignedBytes) {
  struct Case {
    std::string a;
    std::string b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"y", "y", 0},    {"y", "Y", 1},     {"Y", "y", -1},          {"", "", 0},
      {"", "y", -1},    {"y", "", 1},      {"y", "yes", -1},        {"y ", "y", 1},
      {"\xFF", "a", 1}, {"a", "\xFF", -1}, {"ab\x80", "ab\x7F", 1},
  };
  for (const Case& c : cases) {
    const int got = compareText(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << shown(c.a) << " against " << shown(c.b);
  }
}

}  // namespace
}  // namespace veskamorlin
