#pragma once

#include <algorithm>
#include <string_view>

namespace veskamorlin {

// The two the same but for the case of the ASCII letters. Only those: what is compared is
// a name or an answer of ASCII, and no locale may make a byte beyond it equal to one in it.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&lower](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace veskamorlin
