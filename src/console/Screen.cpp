/*
 * Applies the printing primitives to a grid of character cells: placing glyphs, moving the cursor,
 * wrapping and scrolling. Printer checks arguments and updates colour, window and label state
 * first, then calls the hooks here to bring cells and cursor into line. Cell writes are followed
 * by rowWritten, so a changed row carries a new stamp.
 */
#include "console/Screen.h"

#include <algorithm>
#include <utility>

namespace veskamorlin {
namespace {

// Stamps unique to the thread that writes the screens (a display draws the screens of
// its own thread): a counter that never wraps in practice.
thread_local std::uint64_t stampsGiven = 0;

}  // namespace

Screen::Screen() {
  textWindow_ = Printer::textWindow();
}

void Screen::bell() {
  ++bells_;
}

void Screen::cursorToWindowTop() {
  row_ = window_.top;
  column_ = 1;
}

void Screen::cursorUp() {
  if (window_.contains(row_) && row_ > window_.top) --row_;
}

void Screen::cursorDown() {
  if (window_.contains(row_) && row_ < window_.bottom) ++row_;
}

void Screen::putPrintable(std::uint8_t code) {
  // The wrap is deferred: a glyph in column 80 leaves the cursor at 81, and the row ends only when
  // another glyph follows.
  if (column_ > kColumns) lineEndStep();
  cells_[index(row_, column_)] = {code, color_.attribute};
  rowWritten(row_);
  ++column_;
}

void Screen::stepBack() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = kColumns;
  }
}

void Screen::lineEndStep() {
  column_ = 1;
  // With the window on rows 1 to 24, a line end on row 24 scrolls and the cursor stays there, so
  // row 25 is not entered.
  if (row_ == window_.bottom) {
    scrollTextWindow();
  } else if (row_ == kRows) {
    // Below the window: back into it, on its bottom row.
    row_ = window_.bottom;
    scrollTextWindow();
  } else {
    ++row_;
  }
}

void Screen::cursorRight() {
  if (column_ < kColumns) {
    ++column_;
  } else if (window_.contains(row_) && row_ < window_.bottom) {
    ++row_;
    column_ = 1;
  }
}

void Screen::cursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (window_.contains(row_) && row_ > window_.top) {
    --row_;
    column_ = kColumns;
  }
}

void Screen::scrollTextWindow() {
  ++windowScrolls_;
  auto first = cells_.begin() + index(window_.top, 1);
  auto last = cells_.begin() + index(window_.bottom, 1) + kColumns;
  // The ranges overlap, which std::copy allows because the destination starts before the source. A
  // one-row window copies nothing and is only blanked.
  std::copy(first + kColumns, last, first);
  for (int row = window_.top; row < window_.bottom; ++row) rowWritten(row);
  blankRow(window_.bottom);
}

void Screen::blankRow(int row) {
  std::fill_n(cells_.begin() + index(row, 1), kColumns, ScreenCell{' ', color_.attribute});
  rowWritten(row);
}

void Screen::rowWritten(int row) {
  rowVersions_[static_cast<std::size_t>(row - 1)] = ++stampsGiven;
}

void Screen::clearTextWindow() {
  for (int r = window_.top; r <= window_.bottom; ++r) blankRow(r);
  row_ = window_.top;
  column_ = 1;
}

void Screen::clearScreen() {
  clearTextWindow();
  if (keyLabels_) {
    drawKeyLabelLine();
  } else {
    blankRow(kRows);
  }
}

void Screen::drawKeyLabelLine() {
  blankRow(kRows);
  // Numbers 1 to 10 at the start of each 8-column field; the fields' texts are empty.
  for (int key = 1; key <= 10; ++key) {
    // Key 2 starts at column 9; key 10 takes columns 73 and 74.
    const int column = 1 + 8 * (key - 1);
    if (key == 10) {
      cells_[index(kRows, column)] = {'1', color_.attribute};
      cells_[index(kRows, column + 1)] = {'0', color_.attribute};
    } else {
      cells_[index(kRows, column)] = {static_cast<std::uint8_t>('0' + key), color_.attribute};
    }
  }
  rowWritten(kRows);
}

void Screen::windowChanged() {
  ++windowSettings_;
  // printSystemText and systemLineEnd swap window_ without calling this hook, so textWindow_ keeps
  // the window last set while they run.
  textWindow_ = Printer::textWindow();
  row_ = window_.top;
  column_ = 1;
}

void Screen::cursorPlaced(int row, int column) {
  row_ = row;
  column_ = column;
}

void Screen::keyLabelsToggled() {
  if (keyLabels_) {
    drawKeyLabelLine();
  } else {
    blankRow(kRows);
  }
}

unsigned Screen::takeBells() {
  // Reading resets the count, so a beep is reported once.
  return std::exchange(bells_, 0u);
}

}  // namespace veskamorlin
