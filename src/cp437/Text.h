#pragma once

#include <string>
#include <string_view>

namespace veskamorlin {

// A text is a sequence of 8-bit code page 437 codes. Texts compare byte for byte:
// equal length and equal bytes, no case folding, no trimming.
using Text = std::string;

// Orders two texts by their first differing byte, taken unsigned; a text that is the
// beginning of the other comes first. Negative, zero or positive like strcmp.
inline int compareText(std::string_view a, std::string_view b) {
  // std::char_traits<char>::compare compares as unsigned char.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace veskamorlin
