#pragma once

#include <limits>

#include "console/RunError.h"

namespace veskamorlin {

// Intermediate values: the x87 double-extended format with its 64-bit significand.
// Every expression of the rules is evaluated in it and rounded to single once, when stored.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the number rules need a long double with a 64-bit significand");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "singles must be IEEE 754 binary32");

// Rounds an intermediate value to single, to nearest with ties to even. Throws RunError
// Overflow when the magnitude is 2^128 - 2^103 or more, the point from which the rounded
// value would lie beyond the largest single. Below the normal range the result is a
// subnormal or zero without an error.
float toSingle(Extended value, ErrorSite site = {});

}  // namespace veskamorlin
