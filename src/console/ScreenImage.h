#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/Printer.h"
#include "console/ScreenCell.h"
#include "console/TextWindow.h"

namespace veskamorlin {

// What the screen shows at one moment, as a value: its cells, where the cursor stands
// and how far the text window has moved. The console's Screen is the one that changes;
// a display keeps a copy to draw from later.
class ScreenImage {
 public:
  static constexpr std::size_t kCells = std::size_t{Printer::kRows} * Printer::kColumns;

  // Rows 1 to 25, columns 1 to 80.
  const ScreenCell& cell(int row, int column) const { return cells_[index(row, column)]; }
  // Every cell, row after row: for comparisons of whole screens.
  const std::array<ScreenCell, kCells>& cells() const { return cells_; }
  // What row 1 to 25 holds, as a stamp: a row's stamp is new whenever the row is
  // written, and two images whose row has the same stamp hold the same cells there (one
  // is a copy of the other). So a display finds the rows a frame changed without
  // reading the others: a typed key changes one of 25.
  std::uint64_t rowVersion(int row) const {
    return rowVersions_[static_cast<std::size_t>(row - 1)];
  }
  // No row's stamp is the largest number: what a copy made from no row yet remembers.
  static constexpr std::array<std::uint64_t, Printer::kRows> kNoStamps = [] {
    std::array<std::uint64_t, Printer::kRows> stamps{};
    stamps.fill(~std::uint64_t{0});
    return stamps;
  }();
  int row() const { return row_; }
  int column() const { return column_; }

  // How often the text window has scrolled up one row, and how often the window itself
  // was set, since the screen was made: counters that only grow, so that a display can
  // tell from two readings how far the window moved in between (a scroll it can repeat
  // on the terminal instead of drawing the rows again).
  unsigned windowScrolls() const { return windowScrolls_; }
  unsigned windowSettings() const { return windowSettings_; }
  // The text window that the scrolls counted above move.
  TextWindow textWindow() const { return textWindow_; }

  // Everything a display draws from: the cells, the cursor, the window and its counters.
  // Only rows of different stamps are compared, as plain bytes: the display asks at
  // every key.
  bool operator==(const ScreenImage& other) const {
    static_assert(sizeof(ScreenCell) == 2, "a screen's cells compare as plain bytes");
    if (!sameCursorAndWindow(other)) return false;
    for (int row = 1; row <= Printer::kRows; ++row) {
      if (rowVersion(row) != other.rowVersion(row) &&
          std::memcmp(&cell(row, 1), &other.cell(row, 1), kRowBytes) != 0) {
        return false;
      }
    }
    return true;
  }

  // Becomes a copy of `newer`, copying only the rows whose stamps differ; whether what it
  // holds changed (as == would have it).
  bool update(const ScreenImage& newer) {
    bool changed = !sameCursorAndWindow(newer);
    for (int row = 1; row <= Printer::kRows; ++row) {
      const auto stamp = static_cast<std::size_t>(row - 1);
      if (rowVersions_[stamp] == newer.rowVersions_[stamp]) continue;
      ScreenCell* mine = &cells_[index(row, 1)];
      if (!changed && std::memcmp(mine, &newer.cell(row, 1), kRowBytes) != 0) changed = true;
      std::memcpy(mine, &newer.cell(row, 1), kRowBytes);
      rowVersions_[stamp] = newer.rowVersions_[stamp];
    }
    row_ = newer.row_;
    column_ = newer.column_;
    windowScrolls_ = newer.windowScrolls_;
    windowSettings_ = newer.windowSettings_;
    textWindow_ = newer.textWindow_;
    return changed;
  }

  // Some cell has its blink bit set. A display that draws the blink itself asks at every
  // frame: a row is looked through again only where its stamp changed since.
  bool blinks() const {
    for (std::size_t row = 0; row < Printer::kRows; ++row) {
      if (blinkLookedAt_[row] == rowVersions_[row]) continue;
      blinkLookedAt_[row] = rowVersions_[row];
      const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row * Printer::kColumns);
      const bool blinking =
          std::any_of(first, first + Printer::kColumns,
                      [](const ScreenCell& cell) { return cell.look().blinks(); });
      const std::uint32_t bit = std::uint32_t{1} << row;
      blinkingRows_ = blinking ? blinkingRows_ | bit : blinkingRows_ & ~bit;
    }
    return blinkingRows_ != 0;
  }

 protected:
  bool sameCursorAndWindow(const ScreenImage& other) const {
    return row_ == other.row_ && column_ == other.column_ &&
           windowScrolls_ == other.windowScrolls_ && windowSettings_ == other.windowSettings_ &&
           textWindow_ == other.textWindow_;
  }
  static int index(int row, int column) { return (row - 1) * Printer::kColumns + (column - 1); }
  static constexpr std::size_t kRowBytes = sizeof(ScreenCell) * Printer::kColumns;

  std::array<ScreenCell, kCells> cells_{};
  // Whoever writes into cells_ gives the row a new stamp (see rowVersion).
  std::array<std::uint64_t, Printer::kRows> rowVersions_{};
  // What blinks() found row by row (a bit a row), and the stamps of the rows it looked
  // at (none yet).
  mutable std::array<std::uint64_t, Printer::kRows> blinkLookedAt_ = kNoStamps;
  static_assert(Printer::kRows <= 32, "a bit a row");
  mutable std::uint32_t blinkingRows_ = 0;
  int row_ = 1;
  // 81 means a character was just written in column 80; the move down waits for the
  // next character or a line end.
  int column_ = 1;
  unsigned windowScrolls_ = 0;
  unsigned windowSettings_ = 0;
  TextWindow textWindow_;
};

}  // namespace veskamorlin
