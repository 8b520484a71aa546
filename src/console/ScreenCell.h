#pragma once

#include <cstdint>

namespace veskamorlin {

// The PC's attribute byte as what it means: bits 0-3 the foreground (0-15), 4-6 the
// background (0-7), 7 blink. The only place that knows the layout.
class Attribute {
 public:
  constexpr explicit Attribute(std::uint8_t value) : value_(value) {}
  static constexpr Attribute of(int foreground, int background, bool blink) {
    return Attribute(static_cast<std::uint8_t>((blink ? kBlinkBit : 0) |
                                               ((background & 0x07) << 4) | (foreground & 0x0F)));
  }

  constexpr std::uint8_t value() const { return value_; }
  constexpr int foreground() const { return value_ & 0x0F; }
  constexpr int background() const { return (value_ >> 4) & 0x07; }
  constexpr bool blinks() const { return (value_ & kBlinkBit) != 0; }
  constexpr Attribute withoutBlink() const {
    return Attribute(static_cast<std::uint8_t>(value_ & ~kBlinkBit));
  }

 private:
  static constexpr std::uint8_t kBlinkBit = 0x80;
  std::uint8_t value_;
};

// One cell of the screen: a code page 437 code and its attribute byte.
struct ScreenCell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;

  Attribute look() const { return Attribute(attribute); }
  // Codes 0, 32 and 255 all show as an empty cell.
  static constexpr bool showsBlank(std::uint8_t code) {
    return code == 0 || code == ' ' || code == 255;
  }
  // What a person sees: of a blank, only its background shows.
  bool looksLike(const ScreenCell& other) const {
    if (showsBlank(code) && showsBlank(other.code)) {
      return look().background() == other.look().background();
    }
    return code == other.code && attribute == other.attribute;
  }

  bool operator==(const ScreenCell&) const = default;
};

}  // namespace veskamorlin
