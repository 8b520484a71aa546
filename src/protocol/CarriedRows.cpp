/*
 * Turns the screen's rows down to the cursor into terminal lines, redoing little on each call.
 * Whole rows are cached by screen row under their version stamp and joined into one string; the
 * cursor's row is cached cell by cell. The views handed out point into these caches, so use them
 * before the next call.
 */
#include "protocol/CarriedRows.h"

#include <algorithm>

#include "protocol/ByteCompare.h"
#include "protocol/TerminalFrame.h"

namespace veskamorlin {
namespace {

constexpr int kColumns = Screen::kColumns;

}  // namespace

const std::string& CarriedRows::joined(const ScreenImage& screen, Placing placing,
                                       AnsiWriter& writer) {
  const Parts both = parts(screen, placing, writer);
  joined_.assign(both.above);
  joined_ += both.cursorRow;
  return joined_;
}

CarriedRows::Parts CarriedRows::noneAbove() {
  // -1 means nothing is joined: repeated empty calls leave the count alone, and a later fullRows
  // of 0 or more differs from it and forces a join.
  if (fullRows_ != -1) {
    above_.clear();
    fullRows_ = -1;
    ++aboveMade_;
  }
  return {above_, aboveMade_, {}};
}

CarriedRows::Parts CarriedRows::parts(const ScreenImage& screen, Placing placing,
                                      AnsiWriter& writer) {
  const int cursorRow = screen.row() - placing.firstRow + 1;
  if (!writer.capabilities().alternateScreen || cursorRow < 1) return noneAbove();
  // With firstRow 3, 20 rows shown and the cursor on screen row 10, cursorRow is 8 and fullRows 7:
  // rows 3 to 9 go whole, row 10 up to the cursor.
  const int fullRows = std::min(cursorRow, placing.rowsShown) - 1;
  // Column 81, past the row's end: the whole row, and the line end after it.
  const int lastColumns = std::min(screen.column() - 1, kColumns);
  const bool blinks = writer.capabilities().blinks;
  // A new placing alone needs only a new join, since rows_ is indexed by screen row and matching
  // stamps keep their bytes.
  bool remade = fullRows != fullRows_ || placing.firstRow != firstRow_;
  for (int row = placing.firstRow; row < placing.firstRow + fullRows; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    if (madeFrom_[index] == screen.rowVersion(row)) continue;
    madeFrom_[index] = screen.rowVersion(row);
    FrameRow shown;
    for (int column = 1; column <= kColumns; ++column) {
      shown[static_cast<std::size_t>(column - 1)] =
          shownCellOf(screen.cell(row, column), blinks, true);
    }
    rows_[index] = writer.carriedRow(shown, kColumns);
    remade = true;
  }
  // The rows above the cursor's stay as they were from key to key: kept, not joined again.
  if (remade) {
    above_.clear();
    for (int row = placing.firstRow; row < placing.firstRow + fullRows; ++row) {
      above_ += rows_[static_cast<std::size_t>(row - 1)];
    }
    ++aboveMade_;
    fullRows_ = fullRows;
    firstRow_ = placing.firstRow;
  }
  if (lastColumns <= 0) return {above_, aboveMade_, {}};
  carryCursorRow(screen, placing.firstRow + fullRows, lastColumns, writer);
  return {above_, aboveMade_, cursorRow_.bytes};
}

void CarriedRows::carryCursorRow(const ScreenImage& screen, int row, int columns,
                                 AnsiWriter& writer) {
  CursorRow& carried = cursorRow_;
  const bool sameRow = carried.row == row && !carried.bytes.empty();
  if (sameRow && carried.columns == columns && carried.madeFrom == screen.rowVersion(row)) return;
  // It changes with every key typed, mostly at its end: what comes before the first
  // changed cell stays.
  const ScreenCell* source = &screen.cell(row, 1);
  int first = 0;
  if (sameRow) {
    const auto both = static_cast<std::size_t>(std::min(columns, carried.columns));
    static_assert(sizeof(ScreenCell) == 2, "a row of cells compares as plain bytes");
    // The division rounds down to a cell: a difference at byte 9 gives index 4, column 5. Where
    // none differs, first is the shorter length, so a cursor moved back from 12 columns to 10
    // rewrites no cell.
    first =
        static_cast<int>(firstDifference(source, carried.cells.data(), both * sizeof(ScreenCell)) /
                         sizeof(ScreenCell));
  }
  const bool blinks = writer.capabilities().blinks;
  for (int column = first; column < columns; ++column) {
    carried.shown[static_cast<std::size_t>(column)] = shownCellOf(source[column], blinks, true);
  }
  std::optional<std::uint8_t> pen;
  if (first > 0) {
    // Drops the changed cells and the old row end together, then resumes with the pen the last
    // kept cell left.
    carried.bytes.resize(carried.ends[static_cast<std::size_t>(first - 1)]);
    pen = carried.pens[static_cast<std::size_t>(first - 1)];
  } else {
    carried.bytes.clear();
  }
  for (int column = first; column < columns; ++column) {
    const auto index = static_cast<std::size_t>(column);
    // One cell a call, so that the length and pen after each are recorded for a later cut there.
    writer.carryCells(carried.shown, column, column + 1, pen, carried.bytes);
    carried.cells[index] = source[column];
    carried.ends[index] = static_cast<std::uint16_t>(carried.bytes.size());
    carried.pens[index] = pen;
  }
  carried.bytes += AnsiWriter::kCarriedRowEnd;
  carried.row = row;
  carried.columns = columns;
  carried.madeFrom = screen.rowVersion(row);
}

}  // namespace veskamorlin
