/*
 * Formats a value for reports; streaming goes through text(), so both agree.
 */
#include "numbers/SoftExtended.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace veskamorlin {

std::string SoftExtended::text() const {
  char out[64];
  // Distinct values can round to one double; the bits tell them apart.
  std::snprintf(out, sizeof out, "0x%04X:%016" PRIX64 " (%.17g)", signAndExponent_, significand_,
                static_cast<double>(*this));
  return out;
}

std::ostream& operator<<(std::ostream& out, SoftExtended value) {
  return out << value.text();
}

}  // namespace veskamorlin
