#pragma once

#include <string_view>

namespace veskamorlin {

// The keypad transmit mode's bytes, which the writer sends (AnsiWriter.h lists them with
// every other sequence) where the terminal's description gives none of its own: the
// cursor keys and the keypad in application mode for the run, back to normal and numeric
// at the end. Apart from the capabilities, which hold them as their defaults, so that the
// writer's header can include the capabilities.
inline constexpr std::string_view kKeypadTransmitOn = "\x1b[?1h\x1b=";   // DECCKM on, DECKPAM
inline constexpr std::string_view kKeypadTransmitOff = "\x1b[?1l\x1b>";  // DECCKM off, DECKPNM

}  // namespace veskamorlin
