#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/Devices.h"
#include "protocol/FramePlanner.h"
#include "protocol/TerminalCapabilities.h"
#include "protocol/TerminalFrame.h"

namespace veskamorlin {

// The only place that knows escape sequences: it carries out a frame's plan as bytes and
// keeps the terminal's cursor, pen and cursor look as they stand after them.
//
// Everything it sends (CSI is "\x1b["):
//   CSI 0 m, CSI ... m      SGR: 0 reset; 30-37 / 90-97 foreground, 40-47 background,
//                           38;2;r;g;b / 48;2;r;g;b with truecolor; 1 / 22 bold on / off
//                           where bright is bold; 5 / 25 blink on / off where it blinks
//   CSI row;col H           cursor position (CSI H, CSI row H for column 1)
//   CSI n A / B / C / D     cursor up / down / right / left
//   CSI col G               cursor to a column of the same row
//   CR, CR LF, BS           column 1 of this row / of the next row (never from the last
//                           row); one column left
//   CSI J                   erase from the cursor to the end of the display (the repaint,
//                           rows blank down to the bottom where the terminal is the
//                           screen's size, and the end in the terminal's own colours);
//                           from the top left only at the first repaint on the alternate
//                           screen; otherwise CSI 2 H, CSI J, CSI H, CSI K erase the
//                           whole terminal without its history taking it
//   CSI K, CSI n X          erase a row of 80 columns, or its rest from the cursor, in
//                           the pen's background (CSI K where the terminal is 80 columns
//                           wide, else n characters)
//   CSI n @, CSI n P        insert / delete n characters at the cursor (an edit in the
//                           middle of an answer)
//   CSI top;bottom r, LF    a scroll region below row 1, scrolled up by line feeds on its
//                           bottom row
//   CSI r                   scroll region back to the whole terminal (homes the cursor)
//   CSI n b                 repeat the glyph just written n times more (REP), where the
//                           terminal repeats any glyph
//   CSI ? 25 l / h          hide / show the cursor
//   CSI 1 SP q, CSI 3 SP q  blinking block / underline cursor (DECSCUSR)
//   CSI n SP q              the cursor style found at the start, or 0, the terminal's
//                           default (DECSCUSR)
//   CSI ? 2 c, CSI ? 4 c    underline / lower-half cursor (Linux console)
//   CSI ? 0 c               the Linux console's default cursor
//   ESC P $ q SP q ESC \    asks for the cursor style (DECRQSS for DECSCUSR), followed by
//   CSI c                   the primary device attributes request, which every terminal
//                           answers, and answers after the first
//   CAN (0x18)              cancels a sequence cut off by a signal (first in restore)
//   ESC 7, ESC 8            save / restore the cursor (around the region reset)
//   CSI ? 1049 h / l        the alternate screen, entered with the cursor saved / left
//                           with the user's screen and cursor given back
//   LF                      at the start without an alternate screen, the terminal's lines
//                           scrolled into its scrollback
//   CSI 8;rows;cols t       ask the window to grow (only where the screen does not fit)
// and, taken at the start and after a return from a stop, given back before leaving, each
// only where the terminal is known to take it (TerminalCapabilities):
//   OSC 12;rgb:aa/aa/aa BEL the cursor in the PC's light grey (OSC is "\x1b]", BEL 0x07)
//   OSC 112 BEL             the terminal's own cursor colour again
//   CSI ? 1 h ESC =         keypad transmit mode: cursor keys and keypad in application
//   CSI ? 1 l ESC >         mode / back to normal and numeric (kKeypadModes in
//                           KeypadModes.h), or the same modes in the order the terminal's
//                           description gives them
//   CSI > 1 u, CSI < u      the keyboard protocol's "disambiguate" flag pushed / popped
//   CSI > 4 ; 2 m, CSI > 4 m  xterm's key modifiers (modifyOtherKeys) at level 2 / as
//                           they were
// and with the cursor-style question at the start, before its CSI c:
//   CSI ? u                 asks for the keyboard protocol's flags
//   CSI ? 4 m               asks for the key modifiers (XTQMODKEYS)
// and the UTF-8 of the code page 437 glyphs, none of them a control character, and the
// size notice's lines in plain ASCII.
//
// After a glyph in column 80 of a terminal 80 columns wide the cursor waits to wrap: a
// glyph for column 1 of the next row then needs no move, and any other move is made from
// a known column (CR) or absolutely, since terminals disagree about moves from there.
class AnsiWriter {
 public:
  explicit AnsiWriter(TerminalCapabilities capabilities);

  void setTerminalSize(int rows, int columns);
  // The cursor style (DECSCUSR 0 to 6) found at the start, shown again at the end.
  void setOriginalCursorStyle(int style) { originalCursorStyle_ = style; }
  const TerminalCapabilities& capabilities() const { return capabilities_; }

  // The bytes written since the last take.
  std::string take();
  // What the terminal shows is unknown (a resize, a return from suspension).
  void forget();

  // The start of a repaint: the cursor hidden, the whole terminal erased in its own
  // colours, or in fill's background where given, the cursor at the top left.
  void clearAll(std::optional<std::uint8_t> fill = std::nullopt);
  void scroll(const ScrollStep& scroll);
  void erase(const EraseStep& erase);
  void shift(const ShiftStep& shift);
  // The run's cells, from `target`, the row as the frame's plan leaves it: cells between
  // the cursor and the run's first already look so and may be written again where that
  // is shorter than a move. Then the erase of the row's rest, where the run has one.
  void writeRun(const CellRun& run, const FrameRow& target);
  // `target` is the cursor's row as the frame leaves it.
  void placeCursor(int row, int column, CursorShape shape, const FrameRow& target);
  // The cursor shown, in the shape, where it stands.
  void showCursor(CursorShape shape);
  // The normal end, after the last frame (which on an alternate screen need not have been
  // drawn). With an alternate screen: the user's screen back with the cursor shown as it
  // was, then `carried` (carriedRows) on it, in the terminal's own colours after them.
  // Without one: the terminal's own colours from the cursor on.
  void finish(const std::string& carried);

  // The bytes that give the terminal back on any way out, prepared for a signal handler:
  // attributes reset, scroll region reset, cursor in its original style and shown. Then,
  // with an alternate screen, the user's screen back as it was before the run, cursor
  // and lines untouched (carried rows may follow). Without one, everything from the
  // cursor on is erased in the terminal's own colours; what stands above and before the
  // cursor stays, and the cursor where it is. The same bytes whatever was drawn.
  std::string restore() const;
  // Asks for the cursor style, where the terminal takes DECSCUSR (empty elsewhere): a
  // terminal that does not know the question still answers the request after it, so its
  // answer shows that no other is coming.
  std::string cursorStyleQuery() const;
  // The first bytes of the run. Where the terminal has an alternate screen the run draws
  // there, and the user's screen waits untouched underneath. Elsewhere what the terminal
  // shows, down to the cursor's row, is scrolled up into its scrollback instead of being
  // erased, and the terminal is left blank in its own colours.
  std::string start() const;
  // After a return from suspension, which gave the user's screen back: the alternate
  // screen taken again (nothing where the run draws on the terminal's own screen); the
  // next render repaints it.
  std::string reenter() const;
  // The first `columns` cells of a row as a line of the main screen, in its PC colours
  // and ended by the colours' reset and CR LF: a plain run, no cursor addressing, so that
  // it scrolls like any output.
  std::string carriedRow(const FrameRow& row, int columns);
  // Columns `from` to `to` - 1 (from 0) of such a row, appended to `line`: drawn with
  // `pen`, the pen the columns before them left (none at the row's start), which they
  // leave as it ends. The row is ended by kCarriedRowEnd.
  void carryCells(const FrameRow& row, int from, int to, std::optional<std::uint8_t>& pen,
                  std::string& line);
  // Reset before the line end: a line feed that scrolls fills the new row with the pen's
  // background, and the shell's lines below are the terminal's own.
  static constexpr std::string_view kCarriedRowEnd = "\x1b[0m\r\n";  // attributes reset, CR LF
  // What a window too small for the screen shows instead: a few plain lines, cut to fit,
  // the line that tells how to leave on the last row where not all of them fit.
  static std::string sizeNotice(int rows, int columns);
  static constexpr std::string_view kNoticeLeaving = "Ctrl+C leaves.";
  // Asks the window to grow to at least the screen's size, keeping what is larger.
  static std::string growRequest(int rows, int columns);

 private:
  void moveTo(int row, int column);
  // To a column of a row whose cells are as `target` has them: over cells that look
  // right by writing them again where that is shorter than the move.
  void moveAlong(int row, int column, const FrameRow& target);
  std::string bestMove(int row, int column) const;
  // Sets the pen unless it already draws the cell as it looks.
  void usePenFor(const ShownCell& cell);
  void setPen(std::uint8_t attribute, CursorMark mark = CursorMark::None);
  // A cell of that glyph as the pen draws it; the pen must be known.
  ShownCell penLook(std::uint8_t code) const { return ShownCell{code, *pen_, true, penMark_}; }
  void setMonochromePen(std::uint8_t attribute);
  // The terminal's modes the run sets (cursor colour, keypad transmit, keyboard modes),
  // and what sets them back: taken at the start and after a stop, given back on every
  // way out.
  std::string modesTaken() const;
  std::string modesGivenBack() const;
  std::string colourParameter(int pcColour, bool background) const;
  void putGlyph(int row, int column, std::uint8_t code);
  // After the glyph of `column`: the same glyph in the same look in the columns after it
  // (up to `last`) as one repeat, where that is shorter; how many it repeated.
  int repeatGlyph(int column, int last, const FrameRow& target);
  std::string originalCursorStyleSequence() const;

  TerminalCapabilities capabilities_;
  int terminalRows_ = Screen::kRows;
  int terminalColumns_ = Screen::kColumns;
  int originalCursorStyle_ = 0;
  std::string out_;
  // The terminal's cursor, 1-based; row 0 when unknown.
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  // The attribute the terminal's SGR state draws in, when known, and the cursor's mark
  // it draws with then.
  std::optional<std::uint8_t> pen_;
  CursorMark penMark_ = CursorMark::None;
  std::optional<bool> cursorVisible_;
  std::optional<CursorShape> cursorShape_;
  bool clearedOnce_ = false;
};

}  // namespace veskamorlin
