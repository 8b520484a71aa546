#pragma once

#include "cp437/Text.h"

namespace veskamorlin {

// The console's text for a single: the sign position ("-" or a blank), the digits in
// plain or scientific notation, and one trailing blank. " 25 ", "-.75 ", " 1E+07 ".
Text formatNumber(float value);

}  // namespace veskamorlin
