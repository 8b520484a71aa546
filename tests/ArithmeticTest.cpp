#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "numbers/Arithmetic.h"
#include "numbers/BitCast.h"
#include "numbers/RunError.h"

namespace veskamorlin {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

#ifdef VESKAMORLIN_SOFT_EXTENDED
static_assert(kSoftwareExtended, "built for the software type, but Extended is another");
#endif

TEST(ArithmeticTest, ToSingleRoundsToNearestEven) {
  struct Case {
    const char* name;
    Extended value;
    float expected;
  };
  const std::vector<Case> cases = {
      {"exact", Extended{97.5f}, 97.5f},
      {"tie to even, down", fromSignificand(0x1000001, -24), 1.0f},           // 1 + 2^-24
      {"tie to even, up", fromSignificand(0x1000003, -24), 1.0f + 0x1p-22f},  // 1 + 3 * 2^-24
      // 1 + 2^-24 + 2^-60
      {"just above a tie",
       fromSignificand((std::uint64_t{1} << 60) + (std::uint64_t{1} << 36) + 1, -60),
       1.0f + 0x1p-23f},
      {"0.1 from extended", fromSignificand(0xCCCCCCCCCCCCCCCD, -67), 0.1f},  // 0.1 at 64 bits
      {"largest single", static_cast<Extended>(kLargest), kLargest},
      {"less than half an ulp above the largest",
       static_cast<Extended>(kLargest) + fromSignificand(1, 103) - fromSignificand(1, 70),
       kLargest},
      {"negative side", -(static_cast<Extended>(kLargest) + fromSignificand(1, 102)), -kLargest},
      {"subnormal", fromSignificand(1, -140), 0x1p-140f},
      {"below half the smallest subnormal", fromSignificand(1, -151), 0.0f},
      {"smallest subnormal from a tie above", fromSignificand((1u << 20) + 1, -170),
       0x1p-149f},  // 2^-150 + 2^-170
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitCast<std::uint32_t>(toSingle(c.value)), bitCast<std::uint32_t>(c.expected))
        << c.name;
  }
}

TEST(ArithmeticTest, ToSingleOverflowsFromTheMidpointAboveTheLargest) {
  const Extended threshold = fromSignificand((1u << 25) - 1, 103);  // 2^128 - 2^103
  for (Extended value :
       {threshold, -threshold, threshold + threshold, Extended{1e300},
        std::numeric_limits<Extended>::infinity(), std::numeric_limits<Extended>::quiet_NaN()}) {
    try {
      toSingle(value);
      ADD_FAILURE() << "accepted " << static_cast<double>(value);
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::Overflow);
      EXPECT_STREQ(error.what(), "Overflow");
    }
  }
  const Extended belowThreshold = fromSignificand(0xFFFFFF7FFFFFFFFF, 64);  // one ulp less
  EXPECT_EQ(toSingle(belowThreshold), kLargest);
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
    EXPECT_EQ(bitCast<std::uint32_t>(toSingle(sum)), bitCast<std::uint32_t>(c.expected)) << c.name;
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
