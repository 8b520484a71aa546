/*
 * Checks the software extended-precision type bit for bit: a 64-bit significand with an explicit
 * leading bit, rounded to nearest with ties to even. Most tests are tables of operands and
 * expected results, built by value() from a significand and a power of two, or by X::fromBits from
 * the raw fields where subnormals or NaNs matter. A loop applies the operation to the rows and
 * compares encodings, mostly through expectSame, so that signed zeros and NaN payloads count. The
 * last test runs a shared series of operations and compares its digest with a recorded one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kit/ExtendedOperands.h"
#include "numbers/BitCast.h"
#include "numbers/SoftExtended.h"

namespace veskamorlin {
namespace {

using X = SoftExtended;
using Limits = std::numeric_limits<X>;

// The explicit leading bit of a normal significand. value(kTop, 0) is 2^63, where neighbouring
// numbers lie exactly 1 apart, so the rows can write halves and ties as plain numbers.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
// The largest significand. value(kAllOnes, 0) is 2^64 - 1, one step below value(1, 64), so the
// least rounding up carries out of the 64 bits and raises the exponent.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// significand * 2^exponent, exact for every case below.
X value(std::uint64_t significand, int exponent) {
  // The significand need not have its top bit set: value(1, 64) and value(kTop, 1) are the same
  // number, 2^64, with the same bits.
  return X::fromSignificand(significand, exponent);
}

// Bit for bit, so that -0 and +0 or two NaNs tell apart; the text shows the bits.
void expectSame(X got, X expected, const std::string& name) {
  // Comparing with == would accept +0 for -0 and reject a NaN that matches exactly.
  EXPECT_EQ(got.text(), expected.text()) << name;
}

// Shared by the addition, subtraction and division tables; the loop in each test supplies the
// operator. For the last two, a is the left operand, so the order matters.
struct BinaryCase {
  const char* name;
  X a;
  X b;
  X expected;
};

// Rounding must see the whole sum, however far apart the exponents are. In "tiny term on a tie", 1
// + 2^-64 + 2^-127 has a last place of 2^-63, so 2^-64 alone would be a tie and go down to 1; the
// far-off 2^-127 must still push it up to 1 + 2^-63.
TEST(SoftExtendedTest, AdditionRoundsTheExactSumOnceToSixtyFourBits) {
  // Past 2^64 the step doubles to 2, so a carry changes what counts as a tie: 2^64 - 1 + 2 is 2^64
  // + 1, halfway between 2^64 and 2^64 + 2, and goes to the even 2^64, while adding 3 lands on
  // 2^64 + 2 exactly. The largest finite value has an odd significand, which is why half a last
  // place more already gives infinity.
  const std::vector<BinaryCase> cases = {
      {"exact", X{1.5f}, X{2.25f}, X{3.75f}},
      // At 2^63 the last place is 1: a half is a tie.
      {"tie, even below", value(kTop, 0), X{0.5f}, value(kTop, 0)},
      {"tie, even above", value(kTop + 1, 0), X{0.5f}, value(kTop + 2, 0)},
      {"just above a tie", value(kTop, 0), value(kTop + 1, -64), value(kTop + 1, 0)},
      // The addend's bits lie wholly below the last place: only whether they are there counts.
      {"tiny term on a huge one", X{1.0f}, value(1, -1000), X{1.0f}},
      {"tiny term on a tie", X{1.0f}, value(kTop + 1, -127), value(kTop + 1, -63)},
      {"carry out of the significand", value(kAllOnes, 0), X{1}, value(1, 64)},
      {"carry, then a tie to even", value(kAllOnes, 0), X{2}, value(1, 64)},
      {"carry, exact", value(kAllOnes, 0), X{3}, value(kTop + 1, 1)},
      {"rounding up carries", value(kAllOnes - 1, 0), X{1.5f}, value(1, 64)},
      {"the sum of two subnormals becomes normal", X::fromBits(0x0000, kTop - 1),
       X::fromBits(0x0000, 1), Limits::min()},
      {"overflow to infinity", Limits::max(), Limits::max(), Limits::infinity()},
      {"half an ulp over the largest ties to even: infinity", Limits::max(),
       X::fromBits(0x7FFE - 64, kTop), Limits::infinity()},
      {"less than half an ulp over the largest", Limits::max(), X::fromBits(0x7FFE - 65, kAllOnes),
       Limits::max()},
      {"-0 + -0", -X{}, -X{}, -X{}},
      {"-0 + +0", -X{}, X{}, X{}},
      {"infinity plus a finite value", Limits::infinity(), X{-5}, Limits::infinity()},
  };
  for (const BinaryCase& c : cases) {
    expectSame(c.a + c.b, c.expected, c.name);
    // Swapping the operands puts the larger exponent on the other side; neither the value nor the
    // sign of a zero may depend on it.
    expectSame(c.b + c.a, c.expected, std::string(c.name) + ", swapped");
  }
}

// Just under a power of two the step halves, so a result that crosses it is rounded on the finer
// scale. 1 - 2^-65 - 2^-128 lies a little more than half of 2^-64 below 1 and must give 1 - 2^-64;
// if the 2^-128 were dropped, the tie would go back to 1.
TEST(SoftExtendedTest, SubtractionRoundsAndCancels) {
  const std::vector<BinaryCase> cases = {
      // Just below 2^64 the last place is 1, above it 2.
      {"tie under a power of two, to the even power", value(1, 64), X{0.5f}, value(1, 64)},
      {"tie above a power of two, to the power", value(kTop + 1, 1), X{1}, value(1, 64)},
      {"tie, even below", value(kTop + 3, 1), X{1}, value(kTop + 2, 1)},
      // 1 - 2^-65: the tie under 1, where the last place halves.
      {"tie under 1", X{1.0f}, value(1, -65), X{1.0f}},
      {"bits beyond the guard bits push a tie down", X{1.0f}, value(kTop + 1, -128),
       value(kAllOnes, -64)},
      {"tiny term off a huge one", X{1.0f}, value(1, -1000), X{1.0f}},
      {"cancellation to the last place", value(kTop + 1, -63), X{1.0f}, value(1, -63)},
      {"cancellation across an exponent step", value(1, 64), value(kAllOnes, 0), X{1}},
      {"cancellation leaves many bits", value(kAllOnes, 0), value(kAllOnes - 12345, 0), X{12345}},
      {"x - x is +0", X{7.5f}, X{7.5f}, X{}},
      {"-x - -x is +0", X{-7.5f}, X{-7.5f}, X{}},
      {"-0 - +0 is -0", -X{}, X{}, -X{}},
      {"the largest subnormal", Limits::min(), Limits::denorm_min(), X::fromBits(0, kTop - 1)},
      {"sign of the larger magnitude", X{2}, X{5}, X{-3}},
  };
  for (const BinaryCase& c : cases) expectSame(c.a - c.b, c.expected, c.name);
}

// Key Race class 8388607.5, speed rating 2^-45, 3 weight points: at 64 bits the speed
// rating is lost, so the single sits on a tie that goes to the even 8388610; a wider
// significand would keep it and give 8388611.
TEST(SoftExtendedTest, TheRatingSumRoundsAtSixtyFourBits) {
  X sum = 8388607.5f;
  // At 8388607.5 the last place is 2^-41, so 2^-45 is a sixteenth of it and the sum stays as it
  // was.
  sum += 0x1p-45f;
  sum += 3.0f;
  expectSame(sum, value(16777221, -1), "the sum 8388610.5");
  EXPECT_EQ(static_cast<float>(sum), 8388610.0f);
}

// The quotient's remainder decides the rounding. 2^65 / 3 ends in ...AA and two thirds, so 1 / 3
// goes up to ...AB; 5 / 3 leaves one third and stays at ...55. Among the subnormals even halving
// can round: 3 units by 2 is 1.5 and goes to 2, 5 units by 2 is 2.5 and goes to 2 as well.
TEST(SoftExtendedTest, Division) {
  const std::vector<BinaryCase> cases = {
      {"by 2", X{7}, X{2}, X{3.5f}},
      {"by 2, the largest subnormal halved", X::fromBits(0, kTop - 1), X{2},
       X::fromBits(0, kTop / 2)},
      {"by 2, a subnormal tie to even, up", X::fromBits(0, 3), X{2}, X::fromBits(0, 2)},
      {"by 2, a subnormal tie to even, down", X::fromBits(0, 5), X{-2}, -X::fromBits(0, 2)},
      {"by 2, the smallest subnormal halved: a tie to 0", Limits::denorm_min(), X{2}, X{}},
      {"by 4 into the subnormals", Limits::min(), X{4}, X::fromBits(0, kTop >> 2)},
      {"1 by 3, rounded up", X{1}, X{3}, value(0xAAAAAAAAAAAAAAAB, -65)},
      {"5 by 3, rounded down", X{5}, X{3}, value(0xD555555555555555, -63)},
      {"-7 by 3", X{-7}, X{3}, -value(0x9555555555555555, -62)},
      {"1 by 10", X{1}, X{10}, value(0xCCCCCCCCCCCCCCCD, -67)},
      {"exact quotient of wide significands", value(kAllOnes, 0), value(kAllOnes, -5), X{32}},
      {"by a divisor just under a power of two", value(kTop, 0), value(kAllOnes, -1),
       value(kTop + 1, -63)},
      {"overflow", Limits::max(), X{0.5f}, Limits::infinity()},
      {"underflow to zero", Limits::denorm_min(), X{3}, X{}},
      {"underflow to the smallest subnormal", Limits::denorm_min(), X{1.5f}, Limits::denorm_min()},
      {"by zero", X{-1}, X{}, -Limits::infinity()},
      {"by infinity", X{1}, -Limits::infinity(), -X{}},
  };
  for (const BinaryCase& c : cases) expectSame(c.a / c.b, c.expected, c.name);
}

TEST(SoftExtendedTest, InvalidOperationsAndNaNsGoAsOnTheX87) {
  // The NaN that an invalid operation makes from operands that are not NaNs: sign set, and of the
  // fraction only bit 62, which marks a NaN as quiet.
  const X defaultNaN = X::fromBits(0xFFFF, 0xC000000000000000);
  const X quiet1 = X::fromBits(0x7FFF, 0xC000000000000001);
  const X quiet2 = X::fromBits(0xFFFF, 0xC000000000000002);
  // Bit 62 is clear, so this one signals. Making it quiet sets that bit and keeps the 5:
  // 0x8000000000000005 becomes 0xC000000000000005.
  const X signalling = X::fromBits(0x7FFF, 0x8000000000000005);
  const X inf = Limits::infinity();
  expectSame(inf - inf, defaultNaN, "inf - inf");
  expectSame(inf + -inf, defaultNaN, "inf + -inf");
  expectSame(X{} / X{}, defaultNaN, "0 / 0");
  expectSame(inf / inf, defaultNaN, "inf / inf");
  expectSame(quiet1 + quiet2, quiet2, "the larger significand");
  expectSame(quiet2 + quiet1, quiet2, "the larger significand, swapped");
  expectSame(signalling + X{1}, X::fromBits(0x7FFF, 0xC000000000000005), "made quiet");
  // Subtraction must not be done by negating b first and then adding, or the NaN would come back
  // with its sign flipped.
  expectSame(X{1} - quiet2, quiet2, "subtracted, with its own sign");
  // The larger significand does not decide here: made quiet, the signalling one would end in 5 and
  // beat the 1 of quiet1, yet the quiet operand wins.
  expectSame(signalling / quiet1, quiet1, "quiet over signalling");
  expectSame(quiet1 + -quiet1, quiet1, "equal significands: the positive one");
  // Negation only flips the sign, so the NaN goes on signalling, unlike under floor in the next
  // check.
  expectSame(-signalling, X::fromBits(0xFFFF, 0x8000000000000005), "negation leaves it");
  expectSame(floor(signalling), X::fromBits(0x7FFF, 0xC000000000000005), "floor makes it quiet");
  EXPECT_TRUE(X{bitCast<float>(0x7F800001u)}.isNaN());
}

// Dropping the fraction is not enough for negative values: if anything was dropped, the magnitude
// grows by one. For -(2^63 - 0.5) the whole part 2^63 - 1 becomes 2^63, which carries into the
// next exponent. Even the smallest negative subnormal goes to -1, but -0 stays -0.
TEST(SoftExtendedTest, Floor) {
  struct Case {
    const char* name;
    X x;
    X expected;
  };
  const std::vector<Case> cases = {
      {"0.5", X{0.5f}, X{}},
      {"-0.5", X{-0.5f}, X{-1}},
      {"1.5", X{1.5f}, X{1}},
      {"-1.5", X{-1.5f}, X{-2}},
      {"-2.5", X{-2.5f}, X{-3}},
      {"-3", X{-3}, X{-3}},
      {"-0", -X{}, -X{}},
      {"the smallest subnormal", Limits::denorm_min(), X{}},
      {"minus the smallest subnormal", -Limits::denorm_min(), X{-1}},
      {"2^62 + 0.5", value((std::uint64_t{1} << 63) + 1, -1), value(1, 62)},
      {"-(2^62 + 0.5)", -value((std::uint64_t{1} << 63) + 1, -1), -value(1, 62) - X{1}},
      {"-(2^63 - 0.5): the carry", -value(kAllOnes, -1), -value(1, 63)},
      {"a whole number beyond 2^64", value(kAllOnes, 10), value(kAllOnes, 10)},
      {"-infinity", -Limits::infinity(), -Limits::infinity()},
  };
  for (const Case& c : cases) expectSame(floor(c.x), c.expected, c.name);
}

TEST(SoftExtendedTest, ToDoubleRoundsToNearestEven) {
  struct Case {
    const char* name;
    X x;
    double expected;
  };
  // The last place of a double at 1 is 2^-52, so 1 + 2^-53 is a tie and goes to 1, while three
  // halves of a place go up to two. The largest double is 2^1024 - 2^971; adding half a place
  // gives 2^1024 - 2^970, a tie that goes to infinity.
  const std::vector<Case> cases = {
      {"tie to even, down", value((std::uint64_t{1} << 53) + 1, -53), 1.0},
      {"tie to even, up", value((std::uint64_t{1} << 53) + 3, -53), 1.0 + 0x1p-51},
      {"just above a tie", value((std::uint64_t{1} << 63) + (1u << 10) + 1, -63), 1.0 + 0x1p-52},
      {"just below a tie", value((std::uint64_t{1} << 63) + (1u << 10) - 1, -63), 1.0},
      {"the largest double", X{std::numeric_limits<double>::max()},
       std::numeric_limits<double>::max()},
      {"half an ulp above the largest: infinity", value((std::uint64_t{1} << 54) - 1, 970),
       std::numeric_limits<double>::infinity()},
      {"just under half an ulp above the largest", value(kAllOnes - (1u << 10), 960),
       std::numeric_limits<double>::max()},
      {"negative side", -value((std::uint64_t{1} << 54) - 1, 970),
       -std::numeric_limits<double>::infinity()},
      {"the smallest subnormal", value(1, -1074), 0x1p-1074},
      {"half the smallest subnormal: a tie to 0", value(1, -1075), 0.0},
      {"above half the smallest subnormal", value((1u << 25) + 1, -1100), 0x1p-1074},
      {"1.5 smallest subnormals: a tie to 2", value(3, -1075), 0x1p-1073},
      {"a subnormal that rounds up to the smallest normal", value(kAllOnes, -1022 - 64), 0x1p-1022},
      {"minus a tiny value keeps its sign", -value(1, -2000), -0.0},
      {"-0", -X{}, -0.0},
      {"infinity", Limits::infinity(), std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    // Bits are compared because -0.0 == 0.0 holds and would hide a lost sign.
    EXPECT_EQ(bitCast<std::uint64_t>(static_cast<double>(c.x)), bitCast<std::uint64_t>(c.expected))
        << c.name;
  }
}

TEST(SoftExtendedTest, ToSingleRoundsToNearestEven) {
  struct Case {
    const char* name;
    X x;
    float expected;
  };
  const float largest = std::numeric_limits<float>::max();
  // Some rows fail if the conversion goes through double. 0xFFFFFF7FFFFFFFFF * 2^64 is just under
  // the tie above the largest single; 53 bits would round it up onto that tie and a second
  // rounding would make it infinity. Likewise 1 + 2^-24 + 2^-63 would lose its last bit and fall
  // to 1.
  const std::vector<Case> cases = {
      {"tie to even, down", value((1u << 24) + 1, -24), 1.0f},
      {"tie to even, up", value((1u << 24) + 3, -24), 1.0f + 0x1p-22f},
      {"just above a tie", value((std::uint64_t{1} << 63) + (std::uint64_t{1} << 39) + 1, -63),
       1.0f + 0x1p-23f},
      {"half an ulp above the largest: infinity", value((1u << 25) - 1, 103),
       std::numeric_limits<float>::infinity()},
      {"less than half an ulp above the largest", value(0xFFFFFF7FFFFFFFFF, 64), largest},
      {"the smallest subnormal", value(1, -149), 0x1p-149f},
      {"half the smallest subnormal: a tie to 0", value(1, -150), 0.0f},
      {"above half the smallest subnormal", value((1u << 20) + 1, -170), 0x1p-149f},
      {"1.5 smallest subnormals: a tie to 2", value(3, -150), 0x1p-148f},
      {"a subnormal on a tie, odd below: up", value(7, -150), 4 * 0x1p-149f},
      {"a subnormal that rounds up to the smallest normal", value(kAllOnes, -126 - 64), 0x1p-126f},
      {"minus half the smallest subnormal", -value(1, -150), -0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitCast<std::uint32_t>(static_cast<float>(c.x)), bitCast<std::uint32_t>(c.expected))
        << c.name;
  }
}

TEST(SoftExtendedTest, ConstructionIsExact) {
  struct Case {
    const char* name;
    X x;
    std::uint16_t signAndExponent;
    std::uint64_t significand;
  };
  // Single and double subnormals become normal here, since the exponent range is wider: 3 * 2^-149
  // is 1.5 * 2^-148. A single's 23 fraction bits move up by 40, so the NaN payload 0x123 lands at
  // 0x0001230000000000, with bits 63 and 62 set above it. The smallest step here is 2^-16445, so 3
  // * 2^-16446 is one and a half steps and rounds to 2.
  const std::vector<Case> cases = {
      {"1.0f", X{1.0f}, 0x3FFF, kTop},
      {"-2.5f", X{-2.5f}, 0xC000, 0xA000000000000000},
      {"the largest single", X{std::numeric_limits<float>::max()}, 0x407E, 0xFFFFFF0000000000},
      {"the smallest subnormal single", X{0x1p-149f}, 0x3FFF - 149, kTop},
      {"a subnormal single", X{bitCast<float>(0x00000003u)}, 0x3FFF - 148, 0xC000000000000000},
      {"-0.0f", X{-0.0f}, 0x8000, 0},
      {"a signalling single NaN, made quiet", X{bitCast<float>(0xFF800123u)}, 0xFFFF,
       0xC001230000000000},
      {"the smallest subnormal double", X{0x1p-1074}, 0x3FFF - 1074, kTop},
      {"0", X{0}, 0x0000, 0},
      {"-1", X{-1}, 0xBFFF, kTop},
      {"the lowest int", X{std::numeric_limits<int>::min()}, 0xC01E, kTop},
      {"the largest int", X{std::numeric_limits<int>::max()}, 0x401D, 0xFFFFFFFE00000000},
      {"a significand scaled", value(3, -2), 0x3FFE, 0xC000000000000000},
      {"a significand scaled into the subnormals", value(3, -16445), 0x0000, 3},
      {"a significand scaled past the subnormals' last place: a tie to even", value(3, -16446),
       0x0000, 2},
      {"a significand scaled beyond the range", value(1, 16384), 0x7FFF, kTop},
      {"no significand", value(0, 5), 0x0000, 0},
  };
  for (const Case& c : cases) {
    // The sign is the top bit of this field: the lowest int, -2^31, has the exponent 0x3FFF + 31 =
    // 0x401E and so reads 0xC01E.
    EXPECT_EQ(c.x.signAndExponent(), c.signAndExponent) << c.name;
    EXPECT_EQ(c.x.significand(), c.significand) << c.name;
  }
}

TEST(SoftExtendedTest, ComparisonsFollowIeee) {
  struct Case {
    const char* name;
    X a;
    X b;
    int order;  // -1, 0, 1, or 2 for unordered
  };
  const X nan = Limits::quiet_NaN();
  const std::vector<Case> cases = {
      {"1 < 2", X{1}, X{2}, -1},
      {"-2 < -1", X{-2}, X{-1}, -1},
      {"-1 < 1", X{-1}, X{1}, -1},
      {"+0 == -0", X{}, -X{}, 0},
      {"a subnormal > 0", Limits::denorm_min(), X{}, 1},
      {"-subnormal < -0", -Limits::denorm_min(), -X{}, -1},
      {"the largest subnormal < the smallest normal", X::fromBits(0, kTop - 1), Limits::min(), -1},
      {"same exponent, significands differ", value(kTop + 1, 0), value(kTop, 0), 1},
      {"infinity > the largest", Limits::infinity(), Limits::max(), 1},
      {"-infinity < the lowest", -Limits::infinity(), Limits::lowest(), -1},
      {"NaN against 1", nan, X{1}, 2},
      {"1 against NaN", X{1}, nan, 2},
      {"NaN against itself", nan, nan, 2},
      {"NaN against infinity", -nan, Limits::infinity(), 2},
  };
  // Each row fixes the six operators together. With order 2 only != may hold, so <= cannot be
  // written as the opposite of >: that would be true for a NaN.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.order == 0) << c.name;
    EXPECT_EQ(c.a != c.b, c.order != 0) << c.name;
    EXPECT_EQ(c.a < c.b, c.order == -1) << c.name;
    EXPECT_EQ(c.a <= c.b, c.order == -1 || c.order == 0) << c.name;
    EXPECT_EQ(c.a > c.b, c.order == 1) << c.name;
    EXPECT_EQ(c.a >= c.b, c.order == 1 || c.order == 0) << c.name;
  }
}

TEST(SoftExtendedTest, SignOperations) {
  expectSame(-X{3}, X{-3}, "-3");
  // Subtracting from zero would give +0 here; negation has to flip the sign bit itself.
  expectSame(-X{}, X::fromBits(0x8000, 0), "-0");
  expectSame(fabs(X{-3}), X{3}, "|-3|");
  expectSame(fabs(-X{}), X{}, "|-0|");
  expectSame(fabs(-Limits::infinity()), Limits::infinity(), "|-infinity|");
}

// The reference run gives the bits that MPFR and the x87 give on the host
// (ExtendedMpfrTest.TheReferenceRun records its digest): on any other machine, the same
// digest means the same arithmetic, byte order and char signedness notwithstanding.
TEST(SoftExtendedTest, TheReferenceRunGivesTheHostsBits) {
  // The callback takes whatever it is given and does nothing, as only the returned digest is
  // wanted.
  const std::uint64_t digest = test::referenceRun([](auto&&...) {});
  // A mismatch says that some result differs but not which; the tables above are the place to
  // narrow it down.
  EXPECT_EQ(digest, test::kReferenceRunDigest);
}

}  // namespace
}  // namespace veskamorlin
