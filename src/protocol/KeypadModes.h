#pragma once

#include <string>
#include <string_view>

namespace veskamorlin {

// The modes of keypad transmit, each in its two forms. The writer sends them (AnsiWriter.h
// lists them with every other sequence): where the terminal's description gives none of
// its own, all of them in this order for the run and back at the end; otherwise the
// description's own, which may hold these and nothing else. Apart from the capabilities,
// which hold the bytes, so that the writer's header can include the capabilities.
struct KeypadMode {
  std::string_view on;
  std::string_view off;
};
inline constexpr KeypadMode kKeypadModes[] = {
    {"\x1b[?1h", "\x1b[?1l"},  // DECCKM: cursor keys application / normal
    {"\x1b=", "\x1b>"},        // DECKPAM / DECKPNM: keypad application / numeric
};

// Every mode above, taken (`on`) or given back.
inline std::string allKeypadModes(bool on) {
  std::string bytes;
  for (const KeypadMode& mode : kKeypadModes) bytes += on ? mode.on : mode.off;
  return bytes;
}

}  // namespace veskamorlin
