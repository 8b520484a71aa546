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
// The screen stands at the terminal's top left. A terminal of 24 rows shows rows 1 to 24
// of it, or rows 2 to 25 while row 25 holds something (the function-key label line), so
// that the label line can be seen and switched off again. Nothing the program draws goes
// into the terminal's scrollback: no scroll region that begins on the terminal's row 1
// is ever scrolled, and whole rows are blanked by erasing, not by scrolling.
//
// Everything it sends (CSI is "\x1b["):
//   CSI 0 m, CSI ... m      SGR: 0 reset; 30-37 / 90-97 foreground, 40-47 background,
//                           38;2;r;g;b / 48;2;r;g;b with truecolor; 1 / 22 bold on / off
//                           where bright is bold; 5 / 25 blink on / off where it blinks
//   CSI row;col H           cursor position (CSI H, CSI row H for column 1)
//   CSI n A / B / C / D     cursor up / down / right / left
//   CSI col G               cursor to a column of the same row
//   CR, CR LF               column 1 of this row / of the next row (never on the last row)
//   CSI J                   erase from the cursor to the end of the terminal (after
//                           invalidate, and in restore in the terminal's own colours;
//                           blank rows at the bottom where the terminal is the screen's size)
//   CSI K, CSI 80 X         erase a whole row of 80 columns in the pen's background
//                           (CSI K where the terminal is 80 columns wide)
//   CSI top;bottom r, LF    a scroll region below row 1, scrolled up by line feeds on its
//                           bottom row
//   CSI r                   scroll region back to the whole terminal
//   CSI ? 25 l / h          hide / show the cursor
//   CSI 1 SP q, CSI 3 SP q  blinking block / underline cursor (DECSCUSR)
//   CSI n SP q              the cursor style found at the start, or 0, the terminal's
//                           default, where none was found (DECSCUSR)
//   ESC P $ q SP q ESC \    asks for the cursor style (DECRQSS for DECSCUSR), followed by
//   CSI c                   the primary device attributes request, which every terminal
//                           answers, and answers after the first
//   CSI ? 2 c, CSI ? 4 c    underline / lower-half cursor (Linux console)
//   CSI ? 0 c               the Linux console's default cursor
//   CAN (0x18)              cancels a sequence cut off by a signal (first in restore)
//   ESC 7, ESC 8            save / restore the cursor (around the region reset)
//   LF                      at the start, the terminal's lines scrolled into its scrollback
//   CSI 8;rows;cols t       ask the window to grow (only where the screen does not fit)
//   BEL                     the bell
// and the UTF-8 of the code page 437 glyphs, none of them a control character.
class AnsiRenderer {
 public:
  // The fewest rows and columns that show the screen: rows 1 to 24 hold every screen of
  // the dialogue; only the function-key label line uses row 25.
  static constexpr int kFewestRows = Screen::kRows - 1;
  static constexpr int kFewestColumns = Screen::kColumns;

  explicit AnsiRenderer(TerminalCapabilities capabilities);

  // The terminal's size, at least kFewestRows by kFewestColumns. A change of the number of
  // rows shown repaints everything at the next render.
  void setTerminalSize(int rows, int columns);
  int rowsShown() const { return rowsShown_; }

  // The first bytes of the run: what the terminal shows, down to the cursor's row, is
  // scrolled up into its scrollback instead of being erased, and the terminal is left
  // blank in its own colours.
  std::string start() const;
  // What a window too small for the screen shows instead: a few plain lines, cut to fit.
  static std::string sizeNotice(int rows, int columns);
  // Asks the window to grow to at least the screen's size, keeping what is larger.
  static std::string growRequest(int rows, int columns);
  // Asks for the cursor style, where the terminal takes DECSCUSR (empty elsewhere): a
  // terminal that does not know the question still answers the request after it, so its
  // answer shows that no other is coming.
  std::string cursorStyleQuery() const;
  // The cursor style (DECSCUSR 0 to 6) found at the start, shown again at the end.
  void setOriginalCursorStyle(int style) { originalCursorStyle_ = style; }

  // The bytes for one flush. blinkVisible is the phase of blinking cells for terminals
  // that do not blink SGR 5 themselves (false draws them as blanks in their background);
  // it is ignored where the terminal blinks. The terminal's cursor is left at the
  // screen's cursor, shown when the shape is Underline, HalfBlock or Original (the
  // terminal's default shape), else hidden. Column 81, past the row's end, shows in
  // column 80 while an entry waits (next to what was just typed); otherwise the cursor
  // stands where the next character goes, in column 1 of the next row.
  std::string render(const Screen& screen, CursorShape cursor, bool blinkVisible = true);
  // The terminal's contents are unknown (a resize, a return from suspension, the first
  // flush): the next render clears the whole terminal and repaints all 25 x 80 cells.
  void invalidate();
  // The bytes that give the terminal back: attributes reset, scroll region reset,
  // everything from the cursor on erased in the terminal's own colours, cursor in its
  // default shape and shown. What stands above and before the cursor stays as it is, and
  // the cursor where it is: after a stop the report stays, and the shell goes on on its
  // own background; after the normal end the screen is blank with the cursor at the top
  // left, so the whole terminal is erased. The same bytes whatever was rendered, so they
  // can be computed ahead for a signal handler.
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

  // The screen's row shown on the terminal's row 1.
  int firstRowFor(const Screen& screen, CursorShape cursor) const;
  // The cells the terminal's rows should show, row 1 of the terminal first.
  Cells targetCells(const Screen& screen, bool blinkVisible) const;
  void repaintAll(std::string& out);
  void scrollIfWorthIt(std::string& out, const Cells& target, TextWindow window);
  void eraseIfWorthIt(std::string& out, const Cells& target);
  void drawDifferences(std::string& out, const Cells& target);
  void placeCursor(std::string& out, const Screen& screen, CursorShape cursor);
  void moveTo(std::string& out, int row, int column);
  void setPen(std::string& out, std::uint8_t attribute);
  void appendColour(std::string& out, int pcColour, bool background) const;
  void writeCell(std::string& out, int row, int column, const ShownCell& cell);

  TerminalCapabilities capabilities_;
  int terminalRows_ = Screen::kRows;
  int terminalColumns_ = Screen::kColumns;
  int rowsShown_ = Screen::kRows;
  int firstRow_ = 1;
  // Invariant: shown_ is exactly what the terminal's rows 1 to rowsShown_ display, cell for
  // cell, where known.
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
  int originalCursorStyle_ = 0;
};

}  // namespace veskamorlin
