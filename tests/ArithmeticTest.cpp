#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "console/Arithmetic.h"
#include "console/RunError.h"

namespace veskamorlin {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

TEST(ArithmeticTest, ToSingleRoundsToNearestEven) {
  struct Case {
    const char* name;
    Extended value;
    float expected;
  };
  const std::vector<Case> cases = {
      {"exact", 97.5L, 97.5f},
      {"tie to even, down", 1.0L + 0x1p-24L, 1.0f},
      {"tie to even, up", 1.0L + 3 * 0x1p-24L, 1.0f + 0x1p-22f},
      {"just above a tie", 1.0L + 0x1p-24L + 0x1p-60L, 1.0f + 0x1p-23f},
      {"0.1 from extended", 0.1L, 0.1f},
      {"largest single", static_cast<Extended>(kLargest), kLargest},
      {"less than half an ulp above the largest",
       static_cast<Extended>(kLargest) + 0x1p103L - 0x1p70L, kLargest},
      {"negative side", -(static_cast<Extended>(kLargest) + 0x1p102L), -kLargest},
      {"subnormal", 0x1p-140L, 0x1p-140f},
      {"below half the smallest subnormal", 0x1p-151L, 0.0f},
      {"smallest subnormal from a tie above", 0x1p-150L + 0x1p-170L, 0x1p-149f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toSingle(c.value)),
              std::bit_cast<std::uint32_t>(c.expected))
        << c.name;
  }
}

TEST(ArithmeticTest, ToSingleOverflowsFromTheMidpointAboveTheLargest) {
  const Extended threshold = 0x1p128L - 0x1p103L;
  for (Extended value :
       {threshold, -threshold, threshold * 2, 1e300L, std::numeric_limits<Extended>::infinity(),
        std::numeric_limits<Extended>::quiet_NaN()}) {
    try {
      toSingle(value);
      ADD_FAILURE() << "accepted " << static_cast<double>(value);
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::Overflow);
      EXPECT_STREQ(error.what(), "Overflow");
    }
  }
  EXPECT_EQ(toSingle(std::nextafter(threshold, Extended{0})), kLargest);
}

// The rating adds its terms left to right at 64 bits: the order matters once terms
// differ widely in size.
TEST(ArithmeticTest, ExtendedSumsKeepSixtyFourBits) {
  const float big = 0x1p40f;
  const float small = 1.0f;
  const Extended sum = static_cast<Extended>(big) + small - big;
  EXPECT_EQ(toSingle(sum), 1.0f);
  // In single precision the small term would have vanished already.
  volatile float tiny = 0x1p-20f;
  EXPECT_EQ((big + tiny) - big, 0.0f);
  const Extended kept = static_cast<Extended>(big) + tiny - big;
  EXPECT_EQ(toSingle(kept), 0x1p-20f);
}

// No more than 64 bits either: each step rounds to them, to nearest with ties to even. A
// wider long double (the IEEE quad of arm64 and s390x) keeps what these cases must lose.
TEST(ArithmeticTest, ExtendedSumsRoundEachStepToSixtyFourBits) {
  struct Case {
    const char* name;
    float first, second, third;  // (first + second) + third
    float expected;
  };
  const std::vector<Case> cases = {
      {"less than half a unit of 2^70 is lost", 0x1p70f, 1.0f, -0x1p70f, 0.0f},
      {"a tie at 2^64 goes to the even neighbour", 0x1p64f, 3.0f, -0x1p64f, 4.0f},
      // The 2^-80 is lost first, so the single sees a tie where a wider sum sees more.
      {"a tie left at 64 bits rounds to even at 24", 1.0f, 0x1p-24f, 0x1p-80f, 1.0f},
  };
  for (const Case& c : cases) {
    const Extended sum = static_cast<Extended>(c.first) + c.second + c.third;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toSingle(sum)), std::bit_cast<std::uint32_t>(c.expected))
        << c.name;
  }
}

TEST(RunErrorTest, CodesAndTexts) {
  EXPECT_EQ(static_cast<int>(ErrorCode::IllegalFunctionCall), 5);
  EXPECT_EQ(static_cast<int>(ErrorCode::Overflow), 6);
  EXPECT_EQ(static_cast<int>(ErrorCode::InputPastEndOfFile), 62);
  EXPECT_EQ(errorText(ErrorCode::IllegalFunctionCall), "Illegal function call");
  EXPECT_EQ(errorText(ErrorCode::Overflow), "Overflow");
  EXPECT_EQ(errorText(ErrorCode::InputPastEndOfFile), "Input past end of file");
}

}  // namespace
}  // namespace veskamorlin
