/*
 * Reckons how few bytes would bring a terminal from one screen state to the next, as a reference
 * for a renderer's output. Each state is drawn as a trial that walks the rows from the top,
 * pricing every changed cell as a cursor move, an SGR change and a glyph while a simulated cursor
 * and pen are carried along. Rows may end in an erase, and one kind also tries clearing the rest
 * of the screen. The cheapest trial's end state is kept as the start of the next, so states must
 * be passed in the order they are shown.
 */
#include "Floors.h"

#include <algorithm>

#include "cp437/Cp437.h"

namespace veskamorlin::bench {
namespace {

constexpr int kRows = Screen::kRows;
constexpr int kColumns = Screen::kColumns;

std::size_t digits(int value) {
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

// ESC [ and the final byte, the parameter left out where it is 1.
std::size_t relativeMove(int count) {
  // The 3 bytes are ESC, [ and the final letter: a count of 1 costs 3, a count of 12 costs 5.
  return 3 + (count > 1 ? digits(count) : 0);
}

// Row and column count from 1. A column past 1 needs its semicolon even when the row is left out,
// so row 1, column 10 costs 3 + 1 + 2 = 6.
std::size_t absoluteMove(int row, int column) {
  return 3 + (row > 1 ? digits(row) : 0) + (column > 1 ? 1 + digits(column) : 0);
}

std::size_t horizontalMove(int from, int to) {
  if (from == to) return 0;
  if (to == 1) return 1;  // CR
  // The second candidate is CSI col G, which has the same length as a relative move with that
  // number.
  std::size_t best = std::min(relativeMove(from < to ? to - from : from - to), relativeMove(to));
  // Backspaces pay only for short steps left: from 80 to 77 they take 3 bytes, against 4 for CSI 3
  // D.
  if (to < from) best = std::min(best, static_cast<std::size_t>(from - to));  // BS each
  return best;
}

bool isBlank(const ScreenCell& cell) {
  return cell.code == 0 || cell.code == ' ' || cell.code == 255;
}

int foregroundOf(std::uint8_t attribute) {
  return attribute & 0x0F;
}
int backgroundOf(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}
bool blinkOf(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

// Turns a row and column counted from 1 into a position in the row-by-row array, so row 2, column
// 1 lands at kColumns.
std::size_t index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
}

}  // namespace

bool FloorWriter::right(const ScreenCell& shown, const ScreenCell& wanted) const {
  if (kind_ != Kind::Exact && isBlank(shown) && isBlank(wanted)) {
    return backgroundOf(shown.attribute) == backgroundOf(wanted.attribute);
  }
  // Glyphs are compared after conversion to Unicode, so two codes that map to the same character
  // count as equal.
  return cp437ToUnicode(shown.code) == cp437ToUnicode(wanted.code) &&
         shown.attribute == wanted.attribute;
}

FloorWriter::Need FloorWriter::needOf(const ScreenCell& cell) const {
  if (kind_ != Kind::Exact && isBlank(cell)) {
    return {std::nullopt, backgroundOf(cell.attribute), std::nullopt};
  }
  return {foregroundOf(cell.attribute), backgroundOf(cell.attribute), blinkOf(cell.attribute)};
}

std::size_t FloorWriter::glyphBytes(const ScreenCell& cell) const {
  // Counted as one plain space whichever of the blank codes the cell holds.
  if (kind_ != Kind::Exact && isBlank(cell)) return 1;
  std::string utf8;
  appendCp437AsUtf8(utf8, cell.code);
  return utf8.size();
}

// An unknown pen serves nothing, which forces an SGR before the first glyph. The background must
// match even for a blank, since it shows.
bool FloorWriter::penServes(const std::optional<Pen>& pen, const Need& need) {
  if (!pen) return false;
  return (!need.foreground || *need.foreground == pen->foreground) &&
         need.background == pen->background && (!need.blink || *need.blink == pen->blink);
}

// Returns the cost and moves the pen in `state` on to what the chosen sequence leaves behind.
std::size_t FloorWriter::sgrBytes(State& state, const Need& need) {
  if (penServes(state.pen, need)) return 0;
  // Parameters are two characters (30-37, 90-97, 40-47) but for 0, 5 (one) and 25.
  auto bytesOf = [](std::size_t parameters, std::size_t characters) {
    // ESC, [ and m make 3, with a semicolon between parameters: two parameters of two characters
    // each cost 3 + 4 + 1 = 8.
    return parameters == 0 ? std::size_t{0} : 3 + characters + (parameters - 1);
  };
  std::size_t resetParameters = 1, resetCharacters = 1;  // 0
  if (need.foreground) ++resetParameters, resetCharacters += 2;
  ++resetParameters, resetCharacters += 2;  // the background
  // Blink that is off needs no parameter here, as the leading 0 has already cleared it.
  if (need.blink.value_or(false)) ++resetParameters, resetCharacters += 1;
  const std::size_t reset = bytesOf(resetParameters, resetCharacters);

  // The largest value stands for "not possible" while the pen is unknown. The reset then wins the
  // comparison below, so the pen is dereferenced only when there is one.
  std::size_t changed = static_cast<std::size_t>(-1);
  if (state.pen) {
    const Pen& pen = *state.pen;
    std::size_t parameters = 0, characters = 0;
    if (need.foreground && *need.foreground != pen.foreground) ++parameters, characters += 2;
    if (need.background != pen.background) ++parameters, characters += 2;
    if (need.blink && *need.blink != pen.blink) ++parameters, characters += *need.blink ? 1 : 2;
    changed = bytesOf(parameters, characters);
  }
  // On a tie the change wins over the reset, which keeps a foreground and blink the cell did not
  // ask about for later cells.
  if (changed <= reset) {
    Pen& pen = *state.pen;
    if (need.foreground) pen.foreground = *need.foreground;
    pen.background = need.background;
    if (need.blink) pen.blink = *need.blink;
    return changed;
  }
  // A foreground nobody asked for becomes -1, which equals no PC colour, so the next cell that
  // needs one has to set it.
  state.pen = Pen{need.foreground.value_or(-1), need.background, need.blink.value_or(false)};
  return reset;
}

std::size_t FloorWriter::moveBytes(State& state, int row, int column, const Screen& screen,
                                   bool glyphNext) const {
  Cursor& cursor = state.cursor;
  // The absolute move works from anywhere, so it is the starting price and the only choice while
  // the cursor is unknown.
  std::size_t best = absoluteMove(row, column);
  auto fromColumnOne = [&](int fromRow) {
    // CR first (from past the row's end, or as the way to column 1), then on from there.
    if (fromRow == row) return 1 + horizontalMove(1, column);
    if (fromRow + 1 == row) return 2 + horizontalMove(1, column);  // CR LF
    return 1 + relativeMove(fromRow < row ? row - fromRow : fromRow - row) +
           horizontalMove(1, column);
  };
  if (cursor.where == Cursor::Where::At) {
    if (cursor.row == row && cursor.column == column) return 0;
    if (cursor.row == row) {
      best = std::min(best, horizontalMove(cursor.column, column));
      if (cursor.column < column) {
        // The cells in between, written again in the pen as it stands.
        std::size_t gap = 0;
        bool served = true;
        // Stops at the first cell the pen would draw wrongly, as an SGR inside the gap is not
        // considered. Two plain letters in between cost 2 bytes, against 4 for CSI 2 C.
        for (int between = cursor.column; between < column && served; ++between) {
          const ScreenCell& cell = screen.cell(row, between);
          served = penServes(state.pen, needOf(cell));
          gap += glyphBytes(cell);
        }
        if (served) best = std::min(best, gap);
      }
    } else {
      const int rows = cursor.row < row ? row - cursor.row : cursor.row - row;
      best = std::min(best, relativeMove(rows) + horizontalMove(cursor.column, column));
      best = std::min(best, fromColumnOne(cursor.row));
    }
  } else if (cursor.where == Cursor::Where::PastRowEnd) {
    // Only a glyph sets off the waiting wrap, so an erase or the final cursor placement has to pay
    // for its move.
    if (glyphNext && column == 1 && row == cursor.row + 1) {
      best = 0;
    } else {
      best = std::min(best, fromColumnOne(cursor.row));
    }
  }
  cursor = {Cursor::Where::At, row, column};
  return best;
}

std::size_t FloorWriter::writeRow(State& state, const Screen& screen, int row, int end,
                                  const std::array<bool, Screen::kColumns>& changed) const {
  std::size_t bytes = 0;
  for (int column = 1; column < end; ++column) {
    if (!changed[static_cast<std::size_t>(column - 1)]) continue;
    const ScreenCell& cell = screen.cell(row, column);
    // The move is priced before the SGR change because rewriting a gap relies on the pen left by
    // the earlier cells.
    bytes += moveBytes(state, row, column, screen, true);
    bytes += sgrBytes(state, needOf(cell));
    bytes += glyphBytes(cell);
    state.cursor = column < kColumns ? Cursor{Cursor::Where::At, row, column + 1}
                                     : Cursor{Cursor::Where::PastRowEnd, row, kColumns};
  }
  return bytes;
}

std::size_t FloorWriter::bytesFor(const Screen& screen, CursorShape cursor) {
  // Rows start at 1, so an erase row of 0 means this trial clears nothing.
  Trial best = drawn(screen, cursor, 0, 0);
  if (kind_ == Kind::VisibleWithOneClear && backColorErase_) {
    // One erase to the end of the screen, from column 1 of any row, in any background that
    // a blank there has.
    for (int row = 1; row <= kRows; ++row) {
      std::array<bool, 8> backgrounds{};
      for (int below = row; below <= kRows; ++below) {
        for (int column = 1; column <= kColumns; ++column) {
          const ScreenCell& cell = screen.cell(below, column);
          if (isBlank(cell))
            backgrounds[static_cast<std::size_t>(backgroundOf(cell.attribute))] = true;
        }
      }
      for (int background = 0; background < 8; ++background) {
        if (!backgrounds[static_cast<std::size_t>(background)]) continue;
        Trial trial = drawn(screen, cursor, row, background);
        // Strictly fewer bytes are needed to replace the best so far, so drawing without a clear
        // wins a tie.
        if (trial.bytes < best.bytes) best = trial;
      }
    }
  }
  // Committed only after all trials, since each one starts from the same stored state, shown cells
  // and cursor visibility.
  state_ = best.state;
  cursorVisible_ = cursor != CursorShape::Hidden;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      shown_[index(row, column)] = screen.cell(row, column);
    }
  }
  known_ = true;
  return best.bytes;
}

FloorWriter::Trial FloorWriter::drawn(const Screen& screen, CursorShape cursor, int eraseRow,
                                      int eraseBackground) const {
  State state = state_;
  std::array<ScreenCell, Screen::kRows* Screen::kColumns> shown = shown_;
  bool known = known_;
  std::size_t bytes = 0;
  for (int row = 1; row <= kRows; ++row) {
    // The erase waits until the rows above are drawn. It reaches only from this row down, so it
    // leaves them intact.
    if (row == eraseRow) {
      bytes += moveBytes(state, row, 1, screen, false);
      bytes += sgrBytes(state, {std::nullopt, eraseBackground, std::nullopt});
      bytes += 3;  // CSI J
      for (std::size_t cell = index(row, 1); cell < shown.size(); ++cell) {
        // The background goes into bits 4 to 6, so 4 gives 0x40. Blanks on that background now
        // match and cost nothing; other cells are still written over it.
        shown[cell] = ScreenCell{' ', static_cast<std::uint8_t>(eraseBackground << 4)};
      }
      known = true;
    }
    std::array<bool, kColumns> changed{};
    int lastChanged = 0;
    for (int column = 1; column <= kColumns; ++column) {
      const bool differs = !known || !right(shown[index(row, column)], screen.cell(row, column));
      changed[static_cast<std::size_t>(column - 1)] = differs;
      if (differs) lastChanged = column;
    }
    // An untouched row costs nothing and leaves the cursor where it was.
    if (lastChanged == 0) continue;

    State written = state;
    std::size_t best = writeRow(written, screen, row, kColumns + 1, changed);
    if (kind_ != Kind::Exact && backColorErase_) {
      // The blank run at the row's end, all in one background: erased from any of its
      // columns up to its last changed cell, the cells before that written.
      int runStart = kColumns + 1;
      // The last column needs only to be blank; the others must also share its background. With
      // text up to column 20 and one background after it, the run starts at 21.
      while (runStart > 1 && isBlank(screen.cell(row, runStart - 1)) &&
             (runStart > kColumns || backgroundOf(screen.cell(row, runStart - 1).attribute) ==
                                         backgroundOf(screen.cell(row, kColumns).attribute))) {
        --runStart;
      }
      // Starting later than the first blank can pay when the blanks before it are already right.
      // Past the last changed cell there is nothing left to erase.
      for (int from = runStart; from <= lastChanged; ++from) {
        // Each try works on its own copy of the state, so a dearer one leaves no trace in the
        // cursor or pen.
        State erased = state;
        std::size_t cost = writeRow(erased, screen, row, from, changed);
        cost += moveBytes(erased, row, from, screen, false);
        cost += sgrBytes(erased, {std::nullopt, backgroundOf(screen.cell(row, kColumns).attribute),
                                  std::nullopt});
        cost += 3;  // CSI K
        if (cost < best) {
          best = cost;
          written = erased;
        }
      }
    }
    bytes += best;
    state = written;
  }

  // The cursor where the program shows it: column 81 on column 80 while an entry waits,
  // else at the start of the next row (column 80 on the last row).
  int row = screen.row();
  int column = screen.column();
  if (column > kColumns) {
    const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
    if (entry || row == kRows) {
      column = kColumns;
    } else {
      ++row;
      column = 1;
    }
  }
  bytes += moveBytes(state, row, column, screen, false);
  const bool visible = cursor != CursorShape::Hidden;
  // Before the first state the stored visibility is empty and differs from either value, so the 6
  // bytes are counted then too.
  if (cursorVisible_ != visible) bytes += 6;  // CSI ? 25 l / h
  return {bytes, state};
}

}  // namespace veskamorlin::bench
