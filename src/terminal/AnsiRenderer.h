#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/Devices.h"
#include "console/Screen.h"

namespace veskamorlin {

// What the terminal can do, decided once from the environment (TERM, COLORTERM,
// TERM_PROGRAM and the like).
struct TerminalCapabilities {
  enum class CursorStyle { Decscusr, LinuxConsole, None };
  bool truecolor = false;      // 24-bit SGR colours, for the exact VGA palette
  bool blinks = true;          // shows SGR 5 as blinking text
  bool backColorErase = true;  // erases with the current background
  bool brightViaBold = false;  // no usable SGR 90-97: bright foregrounds as bold
  CursorStyle cursorStyle = CursorStyle::Decscusr;

  // Any argument may be null (the variable is not set).
  //   TERM=linux*           the Linux console: cursor size by CSI ? n c, bright as bold
  //                         (it takes 90-97 as bold plus colour, and that bold would stay
  //                         on through a later 30-37)
  //   TERM=tmux*            no back-colour erase; DECSCUSR is passed on
  //   TERM=screen*          no back-colour erase; no cursor shapes (GNU screen drops
  //                         them) unless TERM_PROGRAM=tmux says it is tmux after all
  //   TERM_PROGRAM=tmux     tmux, whatever TERM says
  //   TERM=xterm-kitty      no SGR 5 blinking, no back-colour erase
  //   TERM=alacritty*       no SGR 5 blinking
  //   TERM_PROGRAM=iTerm.app  no SGR 5 blinking (off in its default profile)
  //   TERM=dumb or unset    no cursor shapes
  //   COLORTERM=truecolor or 24bit  the exact VGA colours
  static TerminalCapabilities fromEnvironment(const char* term, const char* colorTerm,
                                              const char* termProgram);
};

// Keeps what the terminal shows and turns a screen into the bytes that bring the
// terminal in line with it: only the difference, as one string.
//
// Everything it sends (CSI is "\x1b["):
//   CSI 0 m, CSI ... m      SGR: 0 reset; 30-37 / 90-97 foreground, 40-47 background,
//                           38;2;r;g;b / 48;2;r;g;b with truecolor; 1 / 22 bold on / off
//                           where bright is bold; 5 / 25 blink on / off where it blinks
//   CSI row;col H           cursor position (CSI H, CSI row H for column 1)
//   CSI n A / B / C / D     cursor up / down / right / left
//   CSI col G               cursor to a column of the same row
//   CR, CR LF               column 1 of this row / of the next row (never on row 25)
//   CSI 2 J                 erase the whole terminal (after invalidate)
//   CSI top;bottom r, LF    a scroll region, scrolled up by line feeds on its bottom row
//   CSI r                   scroll region back to the whole terminal
//   CSI ? 25 l / h          hide / show the cursor
//   CSI 1 SP q, CSI 3 SP q  blinking block / underline cursor (DECSCUSR)
//   CSI 0 SP q              the terminal's default cursor (DECSCUSR)
//   CSI ? 2 c, CSI ? 4 c    underline / lower-half cursor (Linux console)
//   CSI ? 0 c               the Linux console's default cursor
//   CAN (0x18)              cancels a sequence cut off by a signal (first in restore)
//   ESC 7, ESC 8            save / restore the cursor (around the region reset in restore)
// and the UTF-8 of the code page 437 glyphs, none of them a control character.
class AnsiRenderer {
 public:
  explicit AnsiRenderer(TerminalCapabilities capabilities);

  // The bytes for one flush. blinkVisible is the phase of blinking cells for terminals
  // that do not blink SGR 5 themselves (false draws them as blanks in their background);
  // it is ignored where the terminal blinks. The terminal's cursor is left at the
  // screen's cursor (column 81, past the row's end, shows in column 80), shown when the
  // shape is Underline, HalfBlock or Original (the terminal's default shape), else hidden.
  std::string render(const Screen& screen, CursorShape cursor, bool blinkVisible = true);
  // The terminal's contents are unknown (a resize, a return from suspension, the first
  // flush): the next render clears the whole terminal and repaints all 25 x 80 cells.
  void invalidate();
  // The bytes that give the terminal back: attributes reset, scroll region reset, cursor
  // in its default shape and shown. The screen stays as it is and the cursor where it is.
  // The same bytes whatever was rendered, so they can be computed ahead for a signal
  // handler.
  std::string restore() const;

  const TerminalCapabilities& capabilities() const { return capabilities_; }

 private:
  // A cell as the terminal shows it: the glyph's code and the attribute whose colours
  // (and, where the terminal blinks, blink) it is drawn in. Unknown cells match nothing.
  struct ShownCell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = 0;
    bool known = false;
    bool operator==(const ShownCell&) const = default;
  };
  using Row = std::array<ShownCell, Screen::kColumns>;
  using Cells = std::array<Row, Screen::kRows>;

  Cells targetCells(const Screen& screen, bool blinkVisible) const;
  void repaintAll(std::string& out);
  void scrollIfWorthIt(std::string& out, const Cells& target, TextWindow window);
  void drawDifferences(std::string& out, const Cells& target);
  void placeCursor(std::string& out, const Screen& screen, CursorShape cursor);
  void moveTo(std::string& out, int row, int column);
  void setPen(std::string& out, std::uint8_t attribute);
  void appendColour(std::string& out, int pcColour, bool background) const;
  void writeCell(std::string& out, int row, int column, const ShownCell& cell);

  TerminalCapabilities capabilities_;
  // Invariant: shown_ is exactly what the terminal displays, cell for cell, where known.
  Cells shown_{};
  bool repaintNeeded_ = true;
  // The terminal's cursor, 1-based; 0 when unknown (after column 80 it may stand past
  // the row's end, and terminals disagree on where the next move starts from).
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  // The attribute the terminal's SGR state draws in, when known.
  std::optional<std::uint8_t> pen_;
  std::optional<bool> cursorVisible_;
  std::optional<CursorShape> cursorShape_;
};

}  // namespace veskamorlin
