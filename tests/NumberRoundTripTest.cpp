#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "numbers/BitCast.h"
#include "numbers/NumberFormat.h"
#include "numbers/NumberScan.h"

namespace veskamorlin {
namespace {

// Seven digits cannot tell apart every pair of singles next to a power of ten where the
// singles lie further apart than the 7-digit steps just below it. Checking every finite
// single finds two such texts: the singles just above 1E-38 and 1E+28 show them, but the
// single nearest to the text's value lies below it by more than half a step and so shows
// nines. Reading the text must give exactly that nearest single.
struct PowerOfTenGap {
  const char* text;
  std::uint32_t nearestBits;
  const char* nearestText;
};
constexpr PowerOfTenGap kPowerOfTenGaps[] = {
    {" 1E-38 ", 0x006CE3EEu, " 9.999999E-39 "},  // 1e-38 - 0.65e-45
    {" 1E+28 ", 0x6E013F39u, " 9.999999E+27 "},  // 1e28 - 0.56e21
    {"-1E-38 ", 0x806CE3EEu, "-9.999999E-39 "},
    {"-1E+28 ", 0xEE013F39u, "-9.999999E+27 "},
};

// What the user sees can be typed back in: the text of every single is an accepted
// answer, and the value it gives shows the very same text.
class NumberRoundTripTest : public ::testing::Test {
 protected:
  void check(float value) {
    ++checked_;
    const Text text = formatNumber(value);
    const NumberScan scan = scanNumber(text);
    Text expectedText = text;
    std::optional<std::uint32_t> expectedBits;
    for (const PowerOfTenGap& gap : kPowerOfTenGaps) {
      if (text == gap.text) {
        expectedText = gap.nearestText;
        expectedBits = gap.nearestBits;
      }
    }
    if (scan.status == ScanStatus::Accepted && formatNumber(scan.value) == expectedText &&
        (!expectedBits || bitCast<std::uint32_t>(scan.value) == *expectedBits)) {
      return;
    }
    if (++failures_ > kReportedFailures) return;
    std::ostringstream report;
    report << "value " << std::hexfloat << value << std::defaultfloat << " (bits 0x" << std::hex
           << bitCast<std::uint32_t>(value) << std::dec << ") shows \"" << text << "\"; ";
    if (scan.status != ScanStatus::Accepted) {
      report << "the scan refuses it (status " << static_cast<int>(scan.status) << ")";
    } else {
      report << "it reads back as " << std::hexfloat << scan.value << std::defaultfloat
             << " (bits 0x" << std::hex << bitCast<std::uint32_t>(scan.value) << std::dec
             << "), which shows \"" << formatNumber(scan.value) << "\"";
    }
    if (expectedBits) {
      report << "; expected bits 0x" << std::hex << *expectedBits << " showing \"" << expectedText
             << "\"";
    }
    ADD_FAILURE() << report.str();
  }

  void TearDown() override {
    EXPECT_EQ(failures_, 0) << failures_ << " of " << checked_ << " values failed"
                            << (failures_ > kReportedFailures ? " (first ones reported)" : "");
  }

  static constexpr int kReportedFailures = 20;
  int failures_ = 0;
  int checked_ = 0;
};

// xorshift32: a fixed sequence, so a failure shows up again on the next run.
std::uint32_t nextBits(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

TEST_F(NumberRoundTripTest, BitPatternsOverTheWholeFiniteRange) {
  std::uint32_t state = 0x2545F491u;
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t bits = nextBits(state);
    if ((bits & 0x7F800000u) == 0x7F800000u) continue;  // infinities and NaNs
    check(bitCast<float>(bits));
  }
}

TEST_F(NumberRoundTripTest, Subnormals) {
  std::uint32_t state = 0x6B43A9B5u;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t bits = nextBits(state) & 0x807FFFFFu;  // exponent field 0, either sign
    check(bitCast<float>(bits));
  }
  for (std::uint32_t bits = 1; bits <= 1000; ++bits) check(bitCast<float>(bits));
}

TEST_F(NumberRoundTripTest, SmallWholeNumbers) {
  for (int n = -30000; n <= 30000; ++n) check(static_cast<float>(n));
}

TEST_F(NumberRoundTripTest, DecimalFractionsAndTheirNeighbours) {
  for (int n = 0; n <= 10000; ++n) {
    for (float divisor : {10.0f, 100.0f, 1000.0f, 10000.0f, 1e7f}) {
      const float value = static_cast<float>(n) / divisor;
      check(value);
      check(-value);
      check(std::nextafter(value, 1e38f));
      check(std::nextafter(value, -1e38f));
    }
  }
}

TEST_F(NumberRoundTripTest, PowersOfTenAndTheEndsOfTheRange) {
  for (int exponent = -45; exponent <= 38; ++exponent) {
    const float value = std::pow(10.0f, static_cast<float>(exponent));
    for (float v : {value, std::nextafter(value, 0.0f), std::nextafter(value, 1e38f)}) {
      check(v);
      check(-v);
    }
  }
  for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                  std::numeric_limits<float>::denorm_min(), 9999999.0f, 10000000.0f, 0.0000001f,
                  0.00000001f, -0.0f, 1e-38f, 1e28f}) {
    check(v);
    check(-v);
    check(std::nextafter(v, 0.0f));
  }
}

TEST_F(NumberRoundTripTest, SinglesThatShowAPowerOfTenGap) {
  // The four singles above each gap's nearest single that show the power of ten.
  for (std::uint32_t first : {0x006CE3EFu, 0x6E013F3Au}) {
    for (std::uint32_t bits = first; bits < first + 4; ++bits) {
      ASSERT_TRUE(formatNumber(bitCast<float>(bits)).find("1E") == 1) << std::hex << bits;
      check(bitCast<float>(bits));
      check(-bitCast<float>(bits));
    }
  }
}

}  // namespace
}  // namespace veskamorlin
