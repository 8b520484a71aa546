#include "numbers/Arithmetic.h"

#include "numbers/RunError.h"

namespace veskamorlin {

float toSingle(Extended value, ErrorSite site) {
  // 2^128 - 2^103 is the midpoint between the largest single and 2^128: from there on,
  // round-to-nearest would give infinity. The negated test also catches a NaN.
  constexpr Extended kOverflowFrom{0x1p128 - 0x1p103};
  if (!(fabs(value) < kOverflowFrom)) throw RunError(ErrorCode::Overflow, site);
  return static_cast<float>(value);
}

}  // namespace veskamorlin
