// SoftExtended against MPFR at 64 bits, ties to even, over the x87 exponent range with its
// subnormals emulated: a reference that needs no x87, so it holds on every machine. Where
// long double is the x87 format, the hardware is a third opinion, bit for bit.

#include <gtest/gtest.h>

// <cstdint> before <mpfr.h>: MPFR declares its intmax_t functions only after it.
#include <cstdint>
// clang-format off
#include <mpfr.h>
// clang-format on

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kit/ExtendedOperands.h"
#include "numbers/BitCast.h"
#include "numbers/SoftExtended.h"

namespace veskamorlin {
namespace {

using test::alignedField;
using test::drawOperand;
using test::drawPartner;
using test::kLowestBitOffset;
using test::sameBits;

// Random operands drawn per test, and below it how many failures are spelled out. The count in the
// fixture still takes in the failures past that limit.
constexpr int kIterations = 100000;
constexpr std::size_t kReported = 10;

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// Defined as 0 or 1 on both branches, so the later #if tests read its value. A long double of 64
// significant bits with a maximum exponent of 16384 is the x87 format; other layouts leave the
// hardware checks out of the build.
#define VESKAMORLIN_X87_TOO 1
using test::fromLongDouble;
using test::toLongDouble;
#else
#define VESKAMORLIN_X87_TOO 0
#endif

// Owns one MPFR number of 64 bits, the width of an x87 significand. mpfr_t holds a pointer to its
// digits, so a copy would share them and clear them twice; copying is therefore deleted.
class Mpfr {
 public:
  Mpfr() { mpfr_init2(value_, 64); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

// Exact: every x87 value is one of MPFR's at 64 bits in this exponent range.
void set(mpfr_ptr out, SoftExtended x) {
  // The sign is the top bit of the 16-bit word and the exponent field the 15 below it. A field of
  // all ones marks a NaN or an infinity.
  const bool negative = (x.signAndExponent() & 0x8000) != 0;
  if ((x.signAndExponent() & 0x7FFF) == 0x7FFF) {
    if (x.isNaN()) {
      mpfr_set_nan(out);
    } else {
      mpfr_set_inf(out, negative ? -1 : 1);
    }
  } else if (x.significand() == 0) {
    mpfr_set_zero(out, negative ? -1 : 1);
  } else {
    // The significand goes in as a whole number, so the exponent given is that of its lowest bit:
    // 1.0 is 2^63 times 2^-63. It has at most 64 bits, so nothing is rounded here, and the sign is
    // put on afterwards because the integer has none.
    mpfr_set_uj_2exp(out, x.significand(), alignedField(x) - kLowestBitOffset, MPFR_RNDN);
    if (negative) mpfr_neg(out, out, MPFR_RNDN);
  }
}

class ExtendedMpfrTest : public ::testing::Test {
 protected:
  // The smallest subnormal 2^-16445 is 0.5 * 2^-16444 in MPFR's terms; the largest value
  // lies below 2^16384.
  static void SetUpTestSuite() {
    // The exponent range is MPFR's own state, not part of a number, so it is saved here and put
    // back after the suite. mpfr_subnormalize works from the minimum: at 64 bits it treats
    // exponents up to -16444 + 62 = -16382 as subnormal, which in MPFR's terms are the values
    // below 2^-16382, the smallest normal one.
    savedEmin_ = mpfr_get_emin();
    savedEmax_ = mpfr_get_emax();
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
  }
  static void TearDownTestSuite() {
    mpfr_set_emin(savedEmin_);
    mpfr_set_emax(savedEmax_);
  }

  // MPFR has a single NaN; the sign and payload are the hardware's to check.
  bool agrees(SoftExtended x, mpfr_ptr expected) {
    // NaN goes first because mpfr_equal_p is false for it, even against another NaN. If either
    // side is one, both must be.
    if (x.isNaN() || mpfr_nan_p(expected)) return x.isNaN() && mpfr_nan_p(expected);
    // The sign is compared apart from the value, since mpfr_equal_p takes +0 and -0 as equal.
    if (((x.signAndExponent() & 0x8000) != 0) != (mpfr_signbit(expected) != 0)) return false;
    set(scratch_.get(), x);
    // The value was just written to scratch_, so expected must never be scratch_ itself, or the
    // comparison would be of a number with itself.
    return mpfr_equal_p(scratch_.get(), expected) != 0;
  }

  // Records a failure instead of raising it, so a broken operation gives one message with its
  // first ten cases rather than one per iteration. A test that ends without expectNoFailures would
  // pass whatever was noted.
  void note(const std::string& what, const std::string& operands, SoftExtended got) {
    ++failures_;
    if (reports_.size() < kReported)
      reports_.push_back(what + " of " + operands + ": " + got.text());
  }
  void note(const std::string& what, SoftExtended a, SoftExtended b, SoftExtended got) {
    note(what, a.text() + " and " + b.text(), got);
  }
  void note(const std::string& what, SoftExtended a, SoftExtended got) {
    note(what, a.text(), got);
  }

  void expectNoFailures() {
    std::string listed;
    for (const std::string& report : reports_) listed += "\n  " + report;
    EXPECT_EQ(failures_, 0) << listed;
  }

  // The operation rounded once to 64 bits, then again where the result is subnormal;
  // MPFR's ternary value keeps the second rounding from being a double rounding.
  template <typename Operation>
  void expectLikeMpfr(const char* name, Operation mpfrOperation, SoftExtended a, SoftExtended b,
                      SoftExtended got) {
    set(left_.get(), a);
    set(right_.get(), b);
    // The ternary value is negative, zero or positive as the rounded result lies below, on or
    // above the exact one. If the first rounding went up onto a midpoint between two subnormals, a
    // positive value tells mpfr_subnormalize to go down instead of treating it as a tie.
    const int ternary = mpfrOperation(result_.get(), left_.get(), right_.get(), MPFR_RNDN);
    mpfr_subnormalize(result_.get(), ternary, MPFR_RNDN);
    if (!agrees(got, result_.get())) note(std::string(name) + " (MPFR)", a, b, got);
  }

#if VESKAMORLIN_X87_TOO
  void expectLikeHardware(const char* name, SoftExtended a, SoftExtended b, SoftExtended got,
                          long double hardware) {
    // Compares bits rather than values, so the sign and payload of a NaN count here, unlike in
    // agrees.
    if (!sameBits(got, fromLongDouble(hardware))) {
      note(std::string(name) + " (x87: " + fromLongDouble(hardware).text() + ")", a, b, got);
    }
  }
#endif

  // A fixed seed, and googletest builds a new fixture for each test, so a test draws the same
  // operands on each run, alone or with the others.
  std::mt19937_64 engine_{20250101};
  int failures_ = 0;
  std::vector<std::string> reports_;
  // expectLikeMpfr overwrites left_, right_ and result_, and agrees overwrites scratch_; a value
  // in them doesn't outlast those calls.
  Mpfr left_, right_, result_, scratch_;

 private:
  static inline mpfr_exp_t savedEmin_ = 0;
  static inline mpfr_exp_t savedEmax_ = 0;
};

TEST_F(ExtendedMpfrTest, AdditionSubtractionAndDivision) {
  auto draw = [this] { return engine_(); };
  for (int i = 0; i < kIterations; ++i) {
    const SoftExtended a = drawOperand(draw);
    const SoftExtended b = drawPartner(a, draw);
    expectLikeMpfr("sum", mpfr_add, a, b, a + b);
    expectLikeMpfr("difference", mpfr_sub, a, b, a - b);
    expectLikeMpfr("quotient", mpfr_div, a, b, a / b);
    // Division is tried both ways round, since b / a is a different quotient with its own
    // rounding.
    expectLikeMpfr("quotient", mpfr_div, b, a, b / a);
#if VESKAMORLIN_X87_TOO
    {  // the x87 as a third opinion
      // volatile makes the operands be read at run time, so the compiler can't work out the
      // results beforehand and the processor does the arithmetic.
      const volatile long double x = toLongDouble(a);
      const volatile long double y = toLongDouble(b);
      expectLikeHardware("sum", a, b, a + b, x + y);
      expectLikeHardware("difference", a, b, a - b, x - y);
      expectLikeHardware("quotient", a, b, a / b, x / y);
      expectLikeHardware("quotient", b, a, b / a, y / x);
    }
#endif
  }
  expectNoFailures();
}

TEST_F(ExtendedMpfrTest, FloorAndConversionsDown) {
  auto draw = [this] { return engine_(); };
  for (int i = 0; i < kIterations; ++i) {
    SoftExtended a = drawOperand(draw);
    // The conversions matter most for sums, whose low bits sit anywhere.
    if (i % 2 == 0) a = a + drawPartner(a, draw);
    set(left_.get(), a);
    // The floor of a 64-bit value fits in 64 bits, so this is exact and needs no subnormal step.
    mpfr_floor(result_.get(), left_.get());
    if (!agrees(floor(a), result_.get())) note("floor", a, floor(a));

    const double asDouble = static_cast<double>(a);
    // mpfr_get_d rounds straight from the 64-bit value to the double, its subnormals and overflow
    // included. The bits are compared below so that the sign of a zero counts; NaNs are let off
    // only when both sides are one.
    const double expectedDouble = mpfr_get_d(left_.get(), MPFR_RNDN);
    const bool doubleNaNs = std::isnan(asDouble) && std::isnan(expectedDouble);
    if (!doubleNaNs && bitCast<std::uint64_t>(asDouble) != bitCast<std::uint64_t>(expectedDouble)) {
      note("double", a, SoftExtended{asDouble});
    }
    const float asSingle = static_cast<float>(a);
    const float expectedSingle = mpfr_get_flt(left_.get(), MPFR_RNDN);
    const bool singleNaNs = std::isnan(asSingle) && std::isnan(expectedSingle);
    if (!singleNaNs && bitCast<std::uint32_t>(asSingle) != bitCast<std::uint32_t>(expectedSingle)) {
      note("single", a, SoftExtended{asSingle});
    }
#if VESKAMORLIN_X87_TOO
    {  // the x87 as a third opinion
      const volatile long double x = toLongDouble(a);
      expectLikeHardware("floor", a, {}, floor(a), std::floor(x));
      const double hardwareDouble = static_cast<double>(x);
      const float hardwareSingle = static_cast<float>(x);
      // No exception for NaNs here: the hardware's sign and payload must come out as well.
      if (bitCast<std::uint64_t>(asDouble) != bitCast<std::uint64_t>(hardwareDouble)) {
        note("double (x87)", a, SoftExtended{asDouble});
      }
      if (bitCast<std::uint32_t>(asSingle) != bitCast<std::uint32_t>(hardwareSingle)) {
        note("single (x87)", a, SoftExtended{asSingle});
      }
    }
#endif
  }
  expectNoFailures();
}

TEST_F(ExtendedMpfrTest, Comparisons) {
  auto draw = [this] { return engine_(); };
  for (int i = 0; i < kIterations; ++i) {
    const SoftExtended a = drawOperand(draw);
    const SoftExtended b = drawPartner(a, draw);
    set(left_.get(), a);
    set(right_.get(), b);
    const mpfr_ptr x = left_.get();
    const mpfr_ptr y = right_.get();
    // MPFR's predicates are all false when an operand is NaN, so the expected answers there are
    // false for five operators and true for !=.
    const bool agree =
        (a == b) == (mpfr_equal_p(x, y) != 0) && (a != b) == (mpfr_equal_p(x, y) == 0) &&
        (a < b) == (mpfr_less_p(x, y) != 0) && (a <= b) == (mpfr_lessequal_p(x, y) != 0) &&
        (a > b) == (mpfr_greater_p(x, y) != 0) && (a >= b) == (mpfr_greaterequal_p(x, y) != 0);
    // A comparison has no number as its result, so a stands in the place of the result in the
    // report.
    if (!agree) note("comparison", a, b, a);
  }
  expectNoFailures();
}

TEST_F(ExtendedMpfrTest, Construction) {
  for (int i = 0; i < kIterations; ++i) {
    // One draw serves three conversions: the low 32 bits as a float, all 64 as a double and the
    // high 32 as an int. Raw bits bring in NaNs, infinities and subnormals too.
    const std::uint64_t bits = engine_();
    const float single = bitCast<float>(static_cast<std::uint32_t>(bits));
    mpfr_set_flt(result_.get(), single, MPFR_RNDN);
    if (!agrees(SoftExtended{single}, result_.get())) {
      note("from single", std::to_string(bits & 0xFFFFFFFF), single);
    }
    const double number = bitCast<double>(bits);
    mpfr_set_d(result_.get(), number, MPFR_RNDN);
    if (!agrees(SoftExtended{number}, result_.get())) {
      note("from double", std::to_string(bits), SoftExtended{number});
    }
    const auto whole = static_cast<int>(static_cast<std::uint32_t>(bits >> 32));
    mpfr_set_si(result_.get(), whole, MPFR_RNDN);
    if (!agrees(SoftExtended{whole}, result_.get())) note("from int", std::to_string(whole), whole);

    // Scaled significands reach into the subnormals and beyond both ends.
    const std::uint64_t significand = engine_() >> engine_() % 64;
    // The exponent runs from -16664 to 16535. A significand of 1 at the bottom is far below
    // 2^-16445, and a full one at the top is far above 2^16384. The remainder becomes an int
    // before the subtraction, which would wrap around in unsigned arithmetic.
    const int exponent = static_cast<int>(engine_() % 33200) - 16600 - 64;
    const SoftExtended scaled = SoftExtended::fromSignificand(significand, exponent);
    // The significand fits in 64 bits, so this step is inexact only past the ends of the exponent
    // range; the bits a subnormal has no room for are rounded off by mpfr_subnormalize.
    const int ternary = mpfr_set_uj_2exp(result_.get(), significand, exponent, MPFR_RNDN);
    mpfr_subnormalize(result_.get(), ternary, MPFR_RNDN);
    if (!agrees(scaled, result_.get())) {
      note("scaled", std::to_string(significand) + " * 2^" + std::to_string(exponent), scaled);
    }
#if VESKAMORLIN_X87_TOO
    {  // the x87 as a third opinion
      const volatile float hardwareSingle = single;
      expectLikeHardware("from single", single, {}, single, hardwareSingle);
      const long double hardwareScaled =
          std::ldexp(static_cast<long double>(significand), exponent);
      if (!sameBits(scaled, fromLongDouble(hardwareScaled))) {
        note("scaled (x87)", std::to_string(significand) + " * 2^" + std::to_string(exponent),
             scaled);
      }
    }
#endif
  }
  expectNoFailures();
}

// The reference run that every machine repeats (SoftExtendedTest): each of its results
// checked here, and its digest recorded, so that the same digest elsewhere means the same
// bits as MPFR's.
TEST_F(ExtendedMpfrTest, TheReferenceRun) {
  // The run hands over each result with its operation's name, which picks the MPFR counterpart.
  // Names not listed fall through to the last branch and are checked as comparisons.
  const std::uint64_t digest = test::referenceRun(
      [this](const std::string& name, SoftExtended a, SoftExtended b, SoftExtended got) {
        set(left_.get(), a);
        set(right_.get(), b);
        if (name == "sum") {
          expectLikeMpfr("sum", mpfr_add, a, b, got);
        } else if (name == "difference") {
          expectLikeMpfr("difference", mpfr_sub, a, b, got);
        } else if (name == "quotient") {
          expectLikeMpfr("quotient", mpfr_div, a, b, got);
        } else if (name == "floor") {
          mpfr_floor(result_.get(), left_.get());
          if (!agrees(got, result_.get())) note("floor", a, got);
        } else if (name == "double" || name == "single") {
          // The narrowed result arrives widened again, so the expected single is widened to double
          // as well, which changes no value.
          const double expected = name == "double"
                                      ? mpfr_get_d(left_.get(), MPFR_RNDN)
                                      : static_cast<double>(mpfr_get_flt(left_.get(), MPFR_RNDN));
          const bool bothNaN = got.isNaN() && std::isnan(expected);
          if (!bothNaN && !sameBits(got, SoftExtended{expected})) note(name, a, got);
        } else {
          // The comparison is packed into one number: 1 for less, 2 for equal, 4 for greater. 1
          // against 2 gives 1, and a NaN on either side gives 0.
          const int expected = (mpfr_less_p(left_.get(), right_.get()) != 0 ? 1 : 0) |
                               (mpfr_equal_p(left_.get(), right_.get()) != 0 ? 2 : 0) |
                               (mpfr_greater_p(left_.get(), right_.get()) != 0 ? 4 : 0);
          if (!sameBits(got, SoftExtended{expected})) note("comparison", a, b, got);
        }
      });
  // Comes before the digest check, and neither stops the test, so a changed digest can be read
  // together with whether the results still agree with MPFR.
  expectNoFailures();
  EXPECT_EQ(digest, test::kReferenceRunDigest)
      << "the run's operands or operations changed: once its results agree with MPFR, record "
      << digest << " as kReferenceRunDigest";
}

}  // namespace
}  // namespace veskamorlin
