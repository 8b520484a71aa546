#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/Devices.h"
#include "console/Screen.h"
#include "protocol/AnsiWriter.h"
#include "protocol/CarriedRows.h"
#include "protocol/FramePlanner.h"
#include "protocol/TerminalCapabilities.h"
#include "protocol/TerminalFrame.h"

namespace veskamorlin {

// Keeps what the terminal shows and turns a screen into the bytes that bring the
// terminal in line with it: only the difference, as one string. The planner decides what
// to do, the writer (AnsiWriter.h, which lists every sequence) how to say it.
//
// The screen stands at the terminal's top left. A terminal of 24 rows shows rows 1 to 24
// of it, or rows 2 to 25 while row 25 holds something (the function-key label line), so
// that the label line can be seen and switched off again. Nothing the program draws goes
// into the terminal's scrollback: no scroll region that begins on the terminal's row 1
// is ever scrolled, and whole rows are blanked by erasing, not by scrolling. Cells are
// compared as a person sees them: a blank's foreground and blink do not show.
class AnsiRenderer {
 public:
  // The fewest rows and columns that show the screen: rows 1 to 24 hold every screen of
  // the dialogue; only the function-key label line uses row 25.
  static constexpr int kFewestRows = Screen::kRows - 1;
  static constexpr int kFewestColumns = Screen::kColumns;

  explicit AnsiRenderer(TerminalCapabilities capabilities);

  // The terminal's size, at least kFewestRows by kFewestColumns. A change repaints
  // everything at the next render.
  void setTerminalSize(int rows, int columns);
  int rowsShown() const { return rowsShown_; }

  // The bytes for one flush. blinkVisible is the phase of blinking cells for terminals
  // that do not blink SGR 5 themselves (false draws them as blanks in their background);
  // it is ignored where the terminal blinks. The terminal's cursor is left at the
  // screen's cursor, shown when the shape is Underline, HalfBlock or Original (the
  // terminal's default shape), else hidden; where the terminal's cursor would not show on
  // every theme (drawnCursor), an entry's cursor is drawn into its cell instead. Column 81, past
  // the row's end, shows in column 80 while an entry waits (next to what was just typed); otherwise
  // the cursor stands where the next character goes, in column 1 of the next row.
  std::string render(const ScreenImage& screen, CursorShape cursor, bool blinkVisible = true);
  // The terminal's contents are unknown (a resize, a return from suspension, the first
  // flush): the next render clears the whole terminal and draws every cell.
  void invalidate();
  // What of the last screen stays on the user's screen after leaving the alternate one:
  // the rows from the top of what the terminal showed down to the cursor, as lines in
  // their PC colours, and the shell's next line below them. Nothing where the cursor
  // stands at the top left (the normal end: the dialogue has cleared its screen), and
  // nothing without an alternate screen, where the screen itself stays.
  const std::string& carriedRows(const ScreenImage& screen);
  // The same in two parts, for the signal handlers: the rows above the cursor's, which
  // change seldom, with a count of the times they were made again; and the cursor's row,
  // which changes with every key.
  using CarriedParts = CarriedRows::Parts;
  CarriedParts carriedParts(const ScreenImage& screen);
  // The normal end after the last frame, which without an alternate screen the last
  // render has shown with the cursor as it was: the user's screen back, the cursor as it
  // was, with the screen's carriedRows on it; without an alternate screen, the terminal's
  // own colours back from the cursor on.
  std::string finish(const ScreenImage& screen);

  const TerminalCapabilities& capabilities() const { return writer_.capabilities(); }
  // The terminal's session bytes (the start, a return from a stop, the way out, the
  // questions, the size notice) are the writer's, which knows the terminal's size.
  AnsiWriter& writer() { return writer_; }
  const AnsiWriter& writer() const { return writer_; }

 private:
  // A cell of the terminal, row and column from 1.
  struct CellPlace {
    int row;
    int column;
  };
  // The screen's row shown on the terminal's row 1.
  int firstRowFor(const ScreenImage& screen, CursorShape cursor) const;
  // The cells the terminal's rows should show, row 1 of the terminal first.
  const FrameCells& targetCells(const ScreenImage& screen, bool blinkVisible);
  // A cell as the terminal is to show it: the blink drawn by us where it cannot blink.
  ShownCell shownCell(const ScreenCell& cell, bool blinkVisible) const;
  // How far the text window scrolled since the last render, in the terminal's rows.
  std::optional<ScrollHint> scrollHint(const ScreenImage& screen);
  // In the order of the rows, so that a row's shift and its new cells go together (an
  // insert and its glyph with no move between): a row's shift before any erase over it,
  // as planned, and its cells after both. Each of the plan's lists is in the order of the
  // rows; a typed key's plan is its cells alone.
  void writeSteps(const FramePlan& plan, const FrameCells& target);
  // Where the terminal's cursor stands for the screen's cursor.
  CellPlace cursorPlace(const ScreenImage& screen, CursorShape cursor) const;
  void placeCursor(const ScreenImage& screen, CursorShape cursor);
  // The cursor drawn into its cell of the target, and taken out of the cell it was drawn
  // into before, where the terminal's own cursor is not used.
  void drawCursor(const ScreenImage& screen, CursorShape cursor, bool blinkVisible);

  AnsiWriter writer_;
  int terminalRows_ = Screen::kRows;
  int terminalColumns_ = Screen::kColumns;
  int rowsShown_ = Screen::kRows;
  int firstRow_ = 1;
  // Invariant: shown_ looks exactly as the terminal's rows 1 to rowsShown_ do, cell for
  // cell, where known.
  FrameCells shown_{};
  bool repaintNeeded_ = true;
  bool scrollsSeen_ = false;
  unsigned seenScrolls_ = 0;
  unsigned seenWindowSettings_ = 0;
  // What stays on the user's screen at the end, kept ready from frame to frame.
  CarriedRows carried_;
  // The last target, the stamps of the screen's rows it was made from and their cells,
  // and the rows made again for the frame at hand.
  FrameCells target_{};
  std::array<std::uint64_t, Screen::kRows> targetMadeFrom_{};
  using SourceRow = std::array<ScreenCell, Screen::kColumns>;
  std::array<SourceRow, Screen::kRows> targetSource_{};
  // The columns of each row made again for the frame at hand, where its row is.
  ChangedColumns targetColumns_{};
  ChangedRows targetRemade_{};
  bool targetKnown_ = false;
  // The frame at hand's target was made again in every row.
  bool targetMadeWhole_ = true;
  int targetFirstRow_ = 1;
  bool targetBlinkVisible_ = true;
  // The cell of the target the cursor is drawn into, where the terminal's own cursor is
  // not used; none while no cursor is drawn.
  std::optional<CellPlace> drawnCursorAt_;
  // The last frame's plan: its lists' room is kept.
  FramePlan plan_;
};

}  // namespace veskamorlin
