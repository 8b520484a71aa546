#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veskamorlin {

// A key as a terminal's own description names it ("kich1", "kf5", "kDC5") and the bytes
// the terminal sends for it.
struct DescribedKey {
  std::string name;
  std::string bytes;
};

// What a terminal's own description (its terminfo entry) says of what the run uses.
struct TerminalDescription {
  // Its colour count; none where the entry gives none (a terminal without colour).
  std::optional<int> colours;
  // Keypad transmit mode on and off (smkx, rmkx), as the entry has them; empty where it
  // has none.
  std::string keypadOn;
  std::string keypadOff;
  // The keys of the given names that the entry has.
  std::vector<DescribedKey> keys;
  // Its way onto a second screen (smcup) is xterm's mode 1049: a terminal whose entry
  // says otherwise is not sent the mode.
  bool alternateScreen = true;
};

}  // namespace veskamorlin
