#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "protocol/TerminalFrame.h"

namespace veskamorlin {

// How the terminal around the frame behaves, for the planner's sums.
struct FrameGeometry {
  int rowsShown = Screen::kRows;
  // Erases blank in the current background (otherwise in the terminal's own).
  bool backColorErase = true;
  // Characters can be inserted into a row and deleted from it (on a terminal wider than
  // the screen, inserted only: a delete would pull the surround in, and colour it).
  bool insertDelete = true;
  bool deleteCharacters = true;
  // What a shift must spare, in cells: its move and sequence, and on a wider terminal the
  // blanking of what it pushed into the surround.
  int cellsAShiftMustSave = 6;
  // The rows a scroll brings in are blank in the pen's background: where the terminal
  // erases so and is no wider than the screen (a wider one's rows would colour the
  // surround, so there the scroll is made in the terminal's own colours).
  bool scrolledInRowsKnown = true;
  // The terminal is exactly rowsShown x 80, so an erase to the end of the display
  // touches nothing beyond the screen.
  bool terminalIsTheScreen = true;
};

// The text window scrolled up `count` rows since the last frame: the terminal's rows
// top to bottom (top below row 1, so the terminal keeps nothing in its scrollback).
struct ScrollHint {
  int top;
  int bottom;
  int count;
};

struct ScrollStep {
  int top;
  int bottom;
  int count;
  std::uint8_t fill;  // the pen the rows come in blank with, where the terminal erases so
};

// The cells of a row from `column` on move right by `count` (count blanks inserted
// there) or, where count is negative, left (that many cells deleted there, blanks in
// `fill` brought in at the row's end): an edit in the middle of an answer.
struct ShiftStep {
  int row;
  int column;
  int count;
  std::uint8_t fill;
};

// Blanks rows `row` to `lastRow` in `fill`'s background: one row, or down to the end of
// the display where lastRow is the last row shown.
struct EraseStep {
  int row;
  int lastRow;
  std::uint8_t fill;
};

// Columns first to last of a row differ from what the terminal shows (none where last is
// first - 1). Where eraseRest is set, the row from last + 1 to its end goes blank in that
// attribute's background after them: the tail of a row that is to be blank.
struct CellRun {
  int row;
  int first;
  int last;
  std::optional<std::uint8_t> eraseRest{};
};

// Rows by whether they differ byte for byte from the target.
using ChangedRows = std::array<bool, Screen::kRows>;
static_assert(sizeof(bool) == 1, "rows' flags are looked at eight bytes at a time");
inline constexpr ChangedRows kEveryRow = [] {
  ChangedRows rows{};
  rows.fill(true);
  return rows;
}();

// Calls `each` with the index (from 0) of every row of the first `count` that `rows`
// sets, in order. A frame sets a row or two: eight rows are passed over with one look.
template <typename Each>
void forEachChangedRow(const ChangedRows& rows, int count, Each&& each) {
  constexpr std::size_t kLook = sizeof(std::uint64_t);
  const auto end = static_cast<std::size_t>(std::clamp(count, 0, Screen::kRows));
  std::size_t start = 0;
  for (; start + kLook <= end; start += kLook) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, rows.data() + start, kLook);
    // The set rows straight from the word: its lowest byte in memory is its lowest bits on
    // a little-endian machine, its highest on a big-endian one.
    while (eight != 0) {
      std::size_t byte = 0;
      if constexpr (std::endian::native == std::endian::big) {
        byte = static_cast<std::size_t>(std::countl_zero(eight)) / 8;
        eight &= ~(std::uint64_t{0xFF} << (8 * (kLook - 1 - byte)));
      } else {
        byte = static_cast<std::size_t>(std::countr_zero(eight)) / 8;
        eight &= ~(std::uint64_t{0xFF} << (8 * byte));
      }
      each(start + byte);
    }
  }
  for (std::size_t row = start; row < end; ++row) {
    if (rows[row]) each(row);
  }
}

struct FramePlan {
  // The rows the frame changes, as they were before the plan: the others are the target's
  // already, byte for byte.
  ChangedRows rowsChanged{};
  std::optional<ScrollStep> scroll;
  std::vector<ShiftStep> shifts;
  std::vector<EraseStep> erases;
  std::vector<CellRun> runs;
};

// What it takes to make the terminal show `target` where it shows `shown`, counted in
// cells: a scroll only where the console says the window scrolled and where it spares
// more than it costs, rows whose cells moved sideways shifted, erases where a row goes
// mostly blank, and the runs of cells left to write. Pure: nothing is written. Only the
// rows of `mayDiffer` are compared: the caller knows the others to be the same byte for
// byte.
FramePlan planFrame(const FrameCells& shown, const FrameCells& target,
                    const FrameGeometry& geometry, std::optional<ScrollHint> hint,
                    const ChangedRows& mayDiffer = kEveryRow);
// Columns first to end - 1 (from 0) of a row; none where end is not past first.
struct ColumnRange {
  int first = 0;
  int end = 0;
};
using ChangedColumns = std::array<ColumnRange, Screen::kRows>;

// The same, into `plan`, whose lists keep their room from frame to frame. Where `within`
// is given, a row of `mayDiffer` is the same byte for byte outside its range there (the
// cells the caller wrote since the two were alike): only the range is compared.
void planFrame(const FrameCells& shown, const FrameCells& target, const FrameGeometry& geometry,
               std::optional<ScrollHint> hint, const ChangedRows& mayDiffer, FramePlan& plan,
               const ChangedColumns* within = nullptr);

// The background most blank cells of `count` rows show; none where no cell is blank.
std::optional<int> commonestBlankBackground(const FrameRow* rows, std::size_t count);

// What the terminal shows after a step.
void applyScroll(FrameCells& shown, const ScrollStep& scroll, bool rowsKnown);
void applyErase(FrameCells& shown, const EraseStep& erase);
void applyShift(FrameCells& shown, const ShiftStep& shift, bool backColorErase);

}  // namespace veskamorlin
