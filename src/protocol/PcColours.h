#pragma once

#include <array>
#include <cstdint>

namespace veskamorlin {

struct Rgb {
  std::uint8_t red, green, blue;
};

// The VGA text palette, by PC colour number.
inline constexpr std::array<Rgb, 16> kVgaPalette{{{0x00, 0x00, 0x00},
                                                  {0x00, 0x00, 0xAA},
                                                  {0x00, 0xAA, 0x00},
                                                  {0x00, 0xAA, 0xAA},
                                                  {0xAA, 0x00, 0x00},
                                                  {0xAA, 0x00, 0xAA},
                                                  {0xAA, 0x55, 0x00},
                                                  {0xAA, 0xAA, 0xAA},
                                                  {0x55, 0x55, 0x55},
                                                  {0x55, 0x55, 0xFF},
                                                  {0x55, 0xFF, 0x55},
                                                  {0x55, 0xFF, 0xFF},
                                                  {0xFF, 0x55, 0x55},
                                                  {0xFF, 0x55, 0xFF},
                                                  {0xFF, 0xFF, 0x55},
                                                  {0xFF, 0xFF, 0xFF}}};

// The PC numbers its colour bits blue, green, red from the lowest; ANSI red, green, blue.
// Swapping the two outer bits turns either number into the other.
constexpr int swapRedAndBlue(int colour) {
  return (colour & 0x0A) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

}  // namespace veskamorlin
