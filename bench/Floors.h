#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/Devices.h"
#include "console/Screen.h"

namespace veskamorlin::bench {

// The fewest bytes that bring a terminal from one screen state to the next, by a simple
// reckoning that is the same for every renderer, so that the renderer's bytes can be
// read against it. Computed state after state over a whole run, as an ideal writer
// would: the cells that differ from what the terminal already shows, taken in reading
// order, each with
//   - the cheapest cursor move to it from where the cursor stands: CSI row;col H,
//     CSI n A/B/C/D, CSI col G, CR, CR LF, BS (parameters left out where they default),
//     or, on the same row, writing the unchanged cells in between again when the current
//     SGR already draws them right; after column 80 the cursor waits to wrap, so the
//     next glyph there goes to column 1 of the next row (but on the last row) with no
//     move at all, and from there only CR and the absolute move are the same on every
//     terminal;
//   - the cheapest SGR change to its attribute: only what changed (30-37/90-97,
//     40-47, 5 / 25), or CSI 0 m with everything the cell needs, whichever is shorter;
//   - its glyph's UTF-8 bytes;
// then the cursor moved to the screen's cursor (column 81 as the program shows it), and
// CSI ? 25 l / h where it goes from shown to hidden or back (its shape is not counted).
// The first state is drawn on a terminal whose every cell, the cursor and the SGR state
// are unknown.
//
// Exact: a cell is right when its glyph and its whole attribute are (no erase, no
// scroll). Visible: a blank (codes 0, 32, 255) is right when its background is; its
// foreground and blink do not show, so they need no SGR; and where the terminal erases
// in the current background, a row's blank run to its end, all of one background, may be
// erased with CSI K instead of written. Neither counts scrolling, nor an erase under
// text, so a renderer that scrolls the window can come in under both. Each choice is made
// there and then, cell after cell, with no search over other orders: a reference that
// is the same for every renderer, not a proof that nothing shorter exists.
class FloorWriter {
 public:
  // VisibleWithOneClear: as Visible, and once per state the screen may be erased from
  // column 1 of a row to its end (CSI J) in one background, where the terminal erases so.
  enum class Kind { Exact, Visible, VisibleWithOneClear };

  FloorWriter(Kind kind, bool backColorErase) : kind_(kind), backColorErase_(backColorErase) {}

  // The bytes for this state after the ones before it.
  std::size_t bytesFor(const Screen& screen, CursorShape cursor);

 private:
  struct Pen {
    int foreground;  // PC colour 0-15; -1 the terminal's own after a reset
    int background;  // PC colour 0-7; -1 the terminal's own
    bool blink;
  };
  // What a cell asks of the SGR state: a blank's foreground and blink may be anything.
  struct Need {
    std::optional<int> foreground;
    int background;
    std::optional<bool> blink;
  };
  struct Cursor {
    enum class Where { Unknown, At, PastRowEnd };
    Where where = Where::Unknown;
    int row = 0;
    int column = 0;
  };
  struct State {
    Cursor cursor;
    std::optional<Pen> pen;
  };

  bool right(const ScreenCell& shown, const ScreenCell& wanted) const;
  Need needOf(const ScreenCell& cell) const;
  std::size_t glyphBytes(const ScreenCell& cell) const;
  static bool penServes(const std::optional<Pen>& pen, const Need& need);
  static std::size_t sgrBytes(State& state, const Need& need);
  // The cheapest way to the cell, the rewrite of a gap included; moves the cursor.
  // `glyphNext`: a glyph is written there next, which a waiting wrap takes on by itself.
  std::size_t moveBytes(State& state, int row, int column, const Screen& screen,
                        bool glyphNext) const;
  // Writes the changed cells of the row before column `end`; returns the bytes.
  std::size_t writeRow(State& state, const Screen& screen, int row, int end,
                       const std::array<bool, Screen::kColumns>& changed) const;

  struct Trial {
    std::size_t bytes;
    State state;
  };
  // The state drawn from what the terminal shows now, erased from column 1 of eraseRow to
  // the end first where eraseRow is a row; nothing is kept.
  Trial drawn(const Screen& screen, CursorShape cursor, int eraseRow, int eraseBackground) const;

  Kind kind_;
  bool backColorErase_;
  bool known_ = false;
  std::array<ScreenCell, Screen::kRows * Screen::kColumns> shown_{};
  State state_;
  std::optional<bool> cursorVisible_;
};

}  // namespace veskamorlin::bench
