#pragma once

#include <array>
#include <cstdint>

#include "console/Screen.h"

namespace veskamorlin {

// The cursor drawn into its cell, where the terminal's own cursor would not show on every
// theme: underlined in the cell's foreground (the PC's underline cursor) or in reverse
// video (its block).
enum class CursorMark : std::uint8_t { None, Underline, Reverse };

// A cell as the terminal shows it: the glyph's code and the attribute whose colours (and,
// where the terminal blinks, blink) it is drawn in, and the cursor where it is drawn in
// the cell. Unknown cells match nothing.
struct ShownCell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0;
  bool known = false;
  CursorMark mark = CursorMark::None;

  // A cell an erase in its background makes: codes 0 and 32, both the terminal's blank.
  // Not code 255, which shows as blank too (ScreenCell::showsBlank) but is a character of
  // its own (U+00A0, which copies as such) and is sent, never erased into; nor the
  // cursor's cell, whose mark an erase would take.
  bool erasable() const { return (code == 0 || code == ' ') && mark == CursorMark::None; }
  int background() const { return Attribute(attribute).background(); }
  // What a person can see: an erasable cell's foreground and blink cannot be seen, only
  // its background.
  bool looksLike(const ShownCell& other) const {
    if (!known || !other.known || mark != other.mark) return false;
    // The same bytes, most cells of most comparisons, settle it at once.
    if (code == other.code && attribute == other.attribute) return true;
    return erasable() && other.erasable() && background() == other.background();
  }
};

// A cell of the screen as the terminal is to show it. Where the terminal does not blink
// (terminalBlinks false) the blink is ours to draw: a blank in the cell's background in the
// off phase (blinkVisible false), the cell without its blink otherwise.
inline ShownCell shownCellOf(const ScreenCell& cell, bool terminalBlinks, bool blinkVisible) {
  ShownCell shown{cell.code, cell.attribute, true};
  if (!terminalBlinks) {
    if (cell.look().blinks() && !blinkVisible) shown.code = ' ';
    shown.attribute = cell.look().withoutBlink().value();
  }
  return shown;
}

// The terminal's rows from the top, 1 to 25 as indexes 0 to 24; only the rows shown count.
using FrameRow = std::array<ShownCell, Screen::kColumns>;
using FrameCells = std::array<FrameRow, Screen::kRows>;

}  // namespace veskamorlin
