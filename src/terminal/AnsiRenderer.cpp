#include "terminal/AnsiRenderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "console/ByteCompare.h"

namespace veskamorlin {
namespace {

constexpr int kRows = Screen::kRows;
constexpr int kColumns = Screen::kColumns;
// More scrolls than the window has rows bring in nothing but new rows.
constexpr unsigned kMostScrollsHinted = kRows;

}  // namespace

AnsiRenderer::AnsiRenderer(TerminalCapabilities capabilities) : writer_(std::move(capabilities)) {}

void AnsiRenderer::setTerminalSize(int rows, int columns) {
  const int rowsShown = std::clamp(rows, kFewestRows, kRows);
  if (rows != terminalRows_ || columns != terminalColumns_ || rowsShown != rowsShown_) {
    invalidate();
  }
  terminalRows_ = rows;
  terminalColumns_ = columns;
  rowsShown_ = rowsShown;
  writer_.setTerminalSize(rows, columns);
}

void AnsiRenderer::invalidate() {
  repaintNeeded_ = true;
  targetKnown_ = false;
  shown_ = FrameCells{};
  writer_.forget();
}

std::string AnsiRenderer::render(const ScreenImage& screen, CursorShape cursor, bool blinkVisible) {
  const int firstRow = firstRowFor(screen, cursor);
  if (firstRow != firstRow_) {
    // Every row moves by one: drawn afresh, since scrolling the whole terminal would put
    // the top row into the scrollback.
    invalidate();
    firstRow_ = firstRow;
  }
  const FrameCells& target = targetCells(screen, blinkVisible);
  drawCursor(screen, cursor, blinkVisible);
  std::optional<ScrollHint> hint = scrollHint(screen);
  // The rows shown are the target's own bytes since the last frame (see below) but where
  // the target was made again; after a clear, none are.
  ChangedRows mayDiffer = targetRemade_;
  if (repaintNeeded_) {
    mayDiffer = kEveryRow;
    // Where the terminal is the screen and erases in the pen's colours, the clear is made
    // in the blanks' commonest background: the erase the frame would need next is done.
    std::optional<std::uint8_t> fill;
    if (capabilities().backColorErase && terminalRows_ == rowsShown_ &&
        terminalColumns_ == kColumns) {
      constexpr int kLightGrey = 7;
      const std::optional<int> background =
          commonestBlankBackground(target.data(), static_cast<std::size_t>(rowsShown_));
      if (background) fill = Attribute::of(kLightGrey, *background, false).value();
    }
    writer_.clearAll(fill);
    shown_ = FrameCells{};
    if (fill) {
      for (int row = 0; row < rowsShown_; ++row) {
        shown_[static_cast<std::size_t>(row)].fill(ShownCell{' ', *fill, true});
      }
    }
    repaintNeeded_ = false;
    hint.reset();
  }
  // On a wider terminal an insert pushes column 80 into the surround, to be blanked there.
  const bool screenWide = terminalColumns_ == kColumns;
  constexpr int kCellsAShift = 6;
  constexpr int kCellsAShiftIntoTheSurround = 20;
  const FrameGeometry geometry{
      .rowsShown = rowsShown_,
      .backColorErase = capabilities().backColorErase,
      .insertDelete = capabilities().insertDelete,
      .deleteCharacters = screenWide,
      .cellsAShiftMustSave = screenWide ? kCellsAShift : kCellsAShiftIntoTheSurround,
      .scrolledInRowsKnown = capabilities().backColorErase && screenWide,
      .terminalIsTheScreen = terminalRows_ == rowsShown_ && screenWide};
  FramePlan& plan = plan_;
  planFrame(shown_, target, geometry, hint, mayDiffer, plan);
  if (plan.scroll) writer_.scroll(*plan.scroll);
  writeSteps(plan, target);
  // The plan leaves every row shown looking as the target does; kept in the target's own
  // bytes, so that a row that stays the same costs the next frame one comparison.
  for (std::size_t row = 0; row < static_cast<std::size_t>(rowsShown_); ++row) {
    if (plan.rowsChanged[row]) shown_[row] = target[row];
  }
  placeCursor(screen, cursor);
  return writer_.take();
}

void AnsiRenderer::writeSteps(const FramePlan& plan, const FrameCells& target) {
  auto shift = plan.shifts.begin();
  auto erase = plan.erases.begin();
  auto shiftsThrough = [&](int lastRow) {
    for (; shift != plan.shifts.end() && shift->row <= lastRow; ++shift) writer_.shift(*shift);
  };
  // The shifts and erases from the rows before `row` and on it, before its cells.
  auto stepsThrough = [&](int row) {
    for (; erase != plan.erases.end() && erase->row <= row; ++erase) {
      shiftsThrough(erase->lastRow);
      writer_.erase(*erase);
    }
    shiftsThrough(row);
  };
  for (const CellRun& run : plan.runs) {
    stepsThrough(run.row);
    writer_.writeRun(run, target[static_cast<std::size_t>(run.row - 1)]);
  }
  stepsThrough(rowsShown_);
}

std::string AnsiRenderer::finish(const ScreenImage& screen) {
  // The last frame may not have been drawn (see AnsiWriter::finish): its rows are.
  if (const int firstRow = firstRowFor(screen, CursorShape::Original); firstRow != firstRow_) {
    invalidate();
    firstRow_ = firstRow;
  }
  const std::string carried = carriedRows(screen);
  writer_.finish(carried);
  repaintNeeded_ = true;
  shown_ = FrameCells{};
  return writer_.take();
}

const std::string& AnsiRenderer::carriedRows(const ScreenImage& screen) {
  const CarriedParts parts = carriedParts(screen);
  carried_.assign(parts.above);
  carried_ += parts.cursorRow;
  return carried_;
}

AnsiRenderer::CarriedParts AnsiRenderer::carriedParts(const ScreenImage& screen) {
  const int cursorRow = screen.row() - firstRow_ + 1;
  if (!capabilities().alternateScreen || cursorRow < 1) {
    if (carriedFullRows_ != -1) {
      carriedAbove_.clear();
      carriedFullRows_ = -1;
      ++carriedAboveMade_;
    }
    return {carriedAbove_, carriedAboveMade_, {}};
  }
  const int fullRows = std::min(cursorRow, rowsShown_) - 1;
  // Column 81, past the row's end: the whole row, and the line end after it.
  const int lastColumns = std::min(screen.column() - 1, kColumns);
  bool remade = fullRows != carriedFullRows_ || firstRow_ != carriedFirstRow_;
  for (int row = firstRow_; row < firstRow_ + fullRows; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    if (carriedMadeFrom_[index] == screen.rowVersion(row)) continue;
    carriedMadeFrom_[index] = screen.rowVersion(row);
    carriedRows_[index] = writer_.carriedRow(shownRow(screen, row), kColumns);
    remade = true;
  }
  // The rows above the cursor's stay as they were from key to key: kept, not joined again.
  if (remade) {
    carriedAbove_.clear();
    for (int row = firstRow_; row < firstRow_ + fullRows; ++row) {
      carriedAbove_ += carriedRows_[static_cast<std::size_t>(row - 1)];
    }
    ++carriedAboveMade_;
    carriedFullRows_ = fullRows;
    carriedFirstRow_ = firstRow_;
  }
  if (lastColumns <= 0) return {carriedAbove_, carriedAboveMade_, {}};
  carryCursorRow(screen, firstRow_ + fullRows, lastColumns);
  return {carriedAbove_, carriedAboveMade_, cursorCarried_.bytes};
}

void AnsiRenderer::carryCursorRow(const ScreenImage& screen, int row, int columns) {
  CarriedCursorRow& carried = cursorCarried_;
  const bool sameRow = carried.row == row && !carried.bytes.empty();
  if (sameRow && carried.columns == columns && carried.madeFrom == screen.rowVersion(row)) return;
  // It changes with every key typed, mostly at its end: what comes before the first
  // changed cell stays.
  const ScreenCell* source = &screen.cell(row, 1);
  int first = 0;
  if (sameRow) {
    const auto both = static_cast<std::size_t>(std::min(columns, carried.columns));
    static_assert(sizeof(ScreenCell) == 2, "a row of cells compares as plain bytes");
    first =
        static_cast<int>(firstDifference(source, carried.cells.data(), both * sizeof(ScreenCell)) /
                         sizeof(ScreenCell));
  }
  FrameRow cells;
  for (int column = first; column < columns; ++column) {
    cells[static_cast<std::size_t>(column)] = shownCell(source[column], true);
  }
  std::optional<std::uint8_t> pen;
  if (first > 0) {
    carried.bytes.resize(carried.ends[static_cast<std::size_t>(first - 1)]);
    pen = carried.pens[static_cast<std::size_t>(first - 1)];
  } else {
    carried.bytes.clear();
  }
  for (int column = first; column < columns; ++column) {
    const auto index = static_cast<std::size_t>(column);
    writer_.carryCells(cells, column, column + 1, pen, carried.bytes);
    carried.cells[index] = source[column];
    carried.ends[index] = carried.bytes.size();
    carried.pens[index] = pen;
  }
  carried.bytes += AnsiWriter::kCarriedRowEnd;
  carried.row = row;
  carried.columns = columns;
  carried.madeFrom = screen.rowVersion(row);
}

std::optional<ScrollHint> AnsiRenderer::scrollHint(const ScreenImage& screen) {
  const unsigned scrolls = screen.windowScrolls();
  const unsigned settings = screen.windowSettings();
  std::optional<ScrollHint> hint;
  if (scrollsSeen_ && settings == seenWindowSettings_ && scrolls > seenScrolls_) {
    const TextWindow window = screen.textWindow();
    hint = ScrollHint{window.top - firstRow_ + 1, window.bottom - firstRow_ + 1,
                      static_cast<int>(std::min(scrolls - seenScrolls_, kMostScrollsHinted))};
  }
  scrollsSeen_ = true;
  seenScrolls_ = scrolls;
  seenWindowSettings_ = settings;
  return hint;
}

int AnsiRenderer::firstRowFor(const ScreenImage& screen, CursorShape cursor) const {
  if (rowsShown_ == kRows) return 1;
  // The cursor must be seen where it is shown; otherwise row 25 is worth its place only
  // when it holds something.
  if (cursor != CursorShape::Hidden && screen.row() == 1) return 1;
  if (cursor != CursorShape::Hidden && screen.row() == kRows) return kRows - rowsShown_ + 1;
  // Code 255 is sent as itself (U+00A0) but shows as a blank: it holds nothing to see.
  for (int column = 1; column <= kColumns; ++column) {
    if (!screen.cell(kRows, column).looksLike(ScreenCell{' ', 0x00})) return kRows - rowsShown_ + 1;
  }
  return 1;
}

FrameRow AnsiRenderer::shownRow(const ScreenImage& screen, int row) const {
  FrameRow shown;
  for (int column = 1; column <= kColumns; ++column) {
    shown[static_cast<std::size_t>(column - 1)] = shownCell(screen.cell(row, column), true);
  }
  return shown;
}

ShownCell AnsiRenderer::shownCell(const ScreenCell& cell, bool blinkVisible) const {
  ShownCell shown{cell.code, cell.attribute, true};
  if (!capabilities().blinks) {
    // The blink is ours to draw: a blank in the cell's background in the off phase.
    if (cell.look().blinks() && !blinkVisible) shown.code = ' ';
    shown.attribute = cell.look().withoutBlink().value();
  }
  return shown;
}

const FrameCells& AnsiRenderer::targetCells(const ScreenImage& screen, bool blinkVisible) {
  // Made again only where the screen's row has changed since: a frame changes few rows.
  const bool everyRow = !targetKnown_ || targetFirstRow_ != firstRow_ ||
                        (!capabilities().blinks && targetBlinkVisible_ != blinkVisible);
  targetKnown_ = true;
  targetFirstRow_ = firstRow_;
  targetBlinkVisible_ = blinkVisible;
  for (int row = 1; row <= rowsShown_; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    const std::uint64_t stamp = screen.rowVersion(row + firstRow_ - 1);
    targetRemade_[index] = everyRow || stamp != targetMadeFrom_[index];
    if (!targetRemade_[index]) continue;
    targetMadeFrom_[index] = stamp;
    const ScreenCell* source = &screen.cell(row + firstRow_ - 1, 1);
    FrameRow& target = target_[index];
    for (int column = 0; column < kColumns; ++column) {
      target[static_cast<std::size_t>(column)] = shownCell(source[column], blinkVisible);
    }
  }
  return target_;
}

void AnsiRenderer::drawCursor(const ScreenImage& screen, CursorShape cursor, bool blinkVisible) {
  const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
  std::optional<CellPlace> place;
  if (entry && capabilities().drawnCursor) place = cursorPlace(screen, cursor);
  if (drawnCursorAt_) {
    // The cell as the screen has it again, unless its row was made again anyway.
    const auto index = static_cast<std::size_t>(drawnCursorAt_->row - 1);
    const auto column = static_cast<std::size_t>(drawnCursorAt_->column - 1);
    if (!targetRemade_[index]) {
      target_[index][column] = shownCell(
          screen.cell(drawnCursorAt_->row + firstRow_ - 1, drawnCursorAt_->column), blinkVisible);
      targetRemade_[index] = true;
    }
  }
  drawnCursorAt_ = place;
  if (!place) return;
  const auto index = static_cast<std::size_t>(place->row - 1);
  target_[index][static_cast<std::size_t>(place->column - 1)].mark =
      cursor == CursorShape::HalfBlock ? CursorMark::Reverse : CursorMark::Underline;
  targetRemade_[index] = true;
}

AnsiRenderer::CellPlace AnsiRenderer::cursorPlace(const ScreenImage& screen,
                                                  CursorShape cursor) const {
  int row = std::clamp(screen.row() - firstRow_ + 1, 1, rowsShown_);
  int column = screen.column();
  if (column > kColumns) {
    // Column 81 stands past the row's end. While an entry waits the cursor shows on the
    // row's last cell, next to what was just typed; otherwise it stands where the next
    // character goes, so that the erase at the end keeps that last cell.
    const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
    if (entry || row == rowsShown_) {
      column = kColumns;
    } else {
      ++row;
      column = 1;
    }
  }
  return {row, column};
}

void AnsiRenderer::placeCursor(const ScreenImage& screen, CursorShape cursor) {
  const CellPlace place = cursorPlace(screen, cursor);
  // A cursor drawn into its cell leaves the terminal's own hidden.
  const CursorShape shown = drawnCursorAt_ ? CursorShape::Hidden : cursor;
  writer_.placeCursor(place.row, place.column, shown,
                      target_[static_cast<std::size_t>(place.row - 1)]);
}

}  // namespace veskamorlin
