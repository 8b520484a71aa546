#include "protocol/AnsiRenderer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/ByteCompare.h"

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
  // Where nothing was cleared, each row shown is the last target's bytes (see below): it
  // differs only in the cells made again since.
  const ChangedColumns* within = repaintNeeded_ ? nullptr : &targetColumns_;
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
  planFrame(shown_, target, geometry, hint, mayDiffer, plan, within);
  if (plan.scroll) writer_.scroll(*plan.scroll);
  writeSteps(plan, target);
  // The plan leaves every row shown looking as the target does; kept in the target's own
  // bytes, so that a row that stays the same costs the next frame one comparison.
  forEachChangedRow(plan.rowsChanged, rowsShown_,
                    [&](std::size_t row) { shown_[row] = target[row]; });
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
  return carried_.joined(screen, {firstRow_, rowsShown_}, writer_);
}

AnsiRenderer::CarriedParts AnsiRenderer::carriedParts(const ScreenImage& screen) {
  return carried_.parts(screen, {firstRow_, rowsShown_}, writer_);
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

ShownCell AnsiRenderer::shownCell(const ScreenCell& cell, bool blinkVisible) const {
  return shownCellOf(cell, capabilities().blinks, blinkVisible);
}

const FrameCells& AnsiRenderer::targetCells(const ScreenImage& screen, bool blinkVisible) {
  // Made again only where the screen's row has changed since: a frame changes few rows.
  const bool everyRow = !targetKnown_ || targetFirstRow_ != firstRow_ ||
                        (!capabilities().blinks && targetBlinkVisible_ != blinkVisible);
  targetKnown_ = true;
  targetMadeWhole_ = everyRow;
  targetFirstRow_ = firstRow_;
  targetBlinkVisible_ = blinkVisible;
  // The stamps first, all together, then the rows they find changed.
  const int firstRow = firstRow_;
  targetRemade_ = ChangedRows{};
  for (int row = 0; row < rowsShown_; ++row) {
    const auto index = static_cast<std::size_t>(row);
    targetRemade_[index] = screen.rowVersion(row + firstRow) != targetMadeFrom_[index];
  }
  if (everyRow) std::fill_n(targetRemade_.begin(), rowsShown_, true);
  const bool blinks = capabilities().blinks;
  forEachChangedRow(targetRemade_, rowsShown_, [&](std::size_t index) {
    const int row = static_cast<int>(index) + firstRow;
    targetMadeFrom_[index] = screen.rowVersion(row);
    const ScreenCell* source = &screen.cell(row, 1);
    SourceRow& madeOf = targetSource_[index];
    // A row written again mostly holds what it held: only its cells from the first that
    // changed to the last are made again (a typed key's one or two).
    std::size_t first = 0;
    std::size_t end = madeOf.size();
    targetColumns_[index] = {0, kColumns};
    if (!everyRow) {
      static_assert(sizeof(ScreenCell) == 2, "a row of cells compares as plain bytes");
      constexpr std::size_t kBytes = sizeof(SourceRow);
      const std::size_t low = firstDifference(source, madeOf.data(), kBytes);
      targetColumns_[index] = {};
      if (low == kBytes) return;
      first = low / sizeof(ScreenCell);
      end = (endOfDifference(source, madeOf.data(), low, kBytes) + sizeof(ScreenCell) - 1) /
            sizeof(ScreenCell);
    }
    targetColumns_[index] = {static_cast<int>(first), static_cast<int>(end)};
    std::copy(source + first, source + end, madeOf.begin() + static_cast<std::ptrdiff_t>(first));
    FrameRow& target = target_[index];
    if (blinks) {
      // The terminal blinks: a cell is shown as it is.
      for (std::size_t column = first; column < end; ++column) {
        target[column] = ShownCell{source[column].code, source[column].attribute, true};
      }
    } else {
      for (std::size_t column = first; column < end; ++column) {
        target[column] = shownCellOf(source[column], false, blinkVisible);
      }
    }
  });
  return target_;
}

void AnsiRenderer::drawCursor(const ScreenImage& screen, CursorShape cursor, bool blinkVisible) {
  const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
  std::optional<CellPlace> place;
  if (entry && capabilities().drawnCursor) place = cursorPlace(screen, cursor);
  // A cell of the target written here, among the row's cells made again.
  auto madeAgain = [this](const CellPlace& at) {
    const auto index = static_cast<std::size_t>(at.row - 1);
    ColumnRange& columns = targetColumns_[index];
    if (!targetRemade_[index] || columns.end <= columns.first) {
      columns = {at.column - 1, at.column};
    } else {
      columns = {std::min(columns.first, at.column - 1), std::max(columns.end, at.column)};
    }
    targetRemade_[index] = true;
  };
  if (drawnCursorAt_ && !targetMadeWhole_) {
    // The cell as the screen has it again: a row made again is made only where its cells
    // changed, which may leave the mark. (A target made whole, for a new size or place of
    // the screen as well, has none.)
    const auto index = static_cast<std::size_t>(drawnCursorAt_->row - 1);
    const auto column = static_cast<std::size_t>(drawnCursorAt_->column - 1);
    target_[index][column] = shownCell(
        screen.cell(drawnCursorAt_->row + firstRow_ - 1, drawnCursorAt_->column), blinkVisible);
    madeAgain(*drawnCursorAt_);
  }
  drawnCursorAt_ = place;
  if (!place) return;
  const auto index = static_cast<std::size_t>(place->row - 1);
  target_[index][static_cast<std::size_t>(place->column - 1)].mark =
      cursor == CursorShape::HalfBlock ? CursorMark::Reverse : CursorMark::Underline;
  madeAgain(*place);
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
