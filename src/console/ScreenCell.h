#pragma once

#include <cstdint>

namespace veskamorlin {

// One cell of the screen. Attribute bits 0-3: foreground, 4-6: background, 7: blink.
struct ScreenCell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;

  bool operator==(const ScreenCell&) const = default;
};

}  // namespace veskamorlin
