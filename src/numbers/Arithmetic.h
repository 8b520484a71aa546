#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numbers/RunError.h"
#include "numbers/SoftExtended.h"

namespace veskamorlin {

// Intermediate values: the x87 double-extended format with its 64-bit significand.
// Every expression of the rules is evaluated in it and rounded to single once, when stored.
// Where long double is that format the hardware carries it; elsewhere (a quad or a double
// long double), or when VESKAMORLIN_SOFT_EXTENDED is defined, SoftExtended does, with the
// same bits.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && !defined(VESKAMORLIN_SOFT_EXTENDED)
using Extended = long double;
constexpr bool kSoftwareExtended = false;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the number rules need a long double with a 64-bit significand");

// significand * 2^exponent: exact for every value the decimal conversion builds.
inline Extended fromSignificand(std::uint64_t significand, int exponent) {
  return std::ldexp(static_cast<Extended>(significand), exponent);
}
#else
using Extended = SoftExtended;
constexpr bool kSoftwareExtended = true;

constexpr Extended fromSignificand(std::uint64_t significand, int exponent) {
  return SoftExtended::fromSignificand(significand, exponent);
}
#endif
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "singles must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "doubles must be IEEE 754 binary64");

// So that floor(x) and fabs(x) read the same for either Extended: <cmath>'s for long
// double, SoftExtended's own (found through its argument) for the software type.
using std::fabs;
using std::floor;

// Rounds an intermediate value to single, to nearest with ties to even. Throws RunError
// Overflow when the magnitude is 2^128 - 2^103 or more, the point from which the rounded
// value would lie beyond the largest single. Below the normal range the result is a
// subnormal or zero without an error.
float toSingle(Extended value, ErrorSite site = {});

}  // namespace veskamorlin
