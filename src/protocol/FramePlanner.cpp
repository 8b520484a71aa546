#include "protocol/FramePlanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "protocol/ByteCompare.h"

namespace veskamorlin {
namespace {

constexpr int kColumns = Screen::kColumns;
// A scroll costs a region, a move, the line feeds, the region reset and a move after
// it: about two dozen bytes, so it must spare more cells than that.
constexpr int kCellsAScrollMustSave = 24;
// Erasing a row costs a move, a colour and the erase itself; erasing a row's rest after
// the cells before it, about the erase alone.
constexpr int kCellsAnEraseMustSave = 10;
constexpr int kCellsARestEraseCosts = 3;
// An edit moves the rest of its row by one cell as a rule, a group of typed characters by
// up to 16.
constexpr int kMostShifted = 16;

// Rows compare as plain bytes: most rows of most frames are just as the terminal shows
// them. (The target's cells are always known, so a row equal byte for byte is known and
// looks alike cell for cell.)
static_assert(sizeof(ShownCell) == 4, "a frame row compares as plain bytes");

// The columns (from 0) of the first and the last cell whose bytes differ, first past last
// where none do: outside them the rows are the same cell for cell, and a typed key
// changes a cell or two.
struct Span {
  int first;
  int last;
};
using RowSpans = std::array<Span, Screen::kRows>;

Span differingSpan(const FrameRow& target, const FrameRow& shown) {
  constexpr std::size_t kBytes = sizeof(FrameRow);
  const std::size_t low = firstDifference(target.data(), shown.data(), kBytes);
  if (low == kBytes) return {kColumns, -1};
  const std::size_t high = endOfDifference(target.data(), shown.data(), low, kBytes);
  constexpr std::size_t kCellBytes = sizeof(ShownCell);
  return {static_cast<int>(low / kCellBytes), static_cast<int>((high - 1) / kCellBytes)};
}

// The same, where the rows are known to be the same byte for byte outside `range`.
Span differingSpanWithin(const FrameRow& target, const FrameRow& shown, const ColumnRange& range) {
  const int first = std::max(range.first, 0);
  const int end = std::min(range.end, kColumns);
  if (end <= first) return {kColumns, -1};
  constexpr std::size_t kCellBytes = sizeof(ShownCell);
  const ShownCell* a = target.data() + first;
  const ShownCell* b = shown.data() + first;
  const std::size_t bytes = static_cast<std::size_t>(end - first) * kCellBytes;
  const std::size_t low = firstDifference(a, b, bytes);
  if (low == bytes) return {kColumns, -1};
  const std::size_t high = endOfDifference(a, b, low, bytes);
  return {first + static_cast<int>(low / kCellBytes),
          first + static_cast<int>((high - 1) / kCellBytes)};
}

// The cells of `target` that do not look like those of `shown` facing them, `count` of
// them: a shift that explains an edit leaves them the same byte for byte, which one
// comparison settles.
int mismatches(const ShownCell* target, const ShownCell* shown, int count) {
  if (count <= 0) return 0;
  if (std::memcmp(target, shown, sizeof(ShownCell) * static_cast<std::size_t>(count)) == 0) {
    return 0;
  }
  int found = 0;
  for (int cell = 0; cell < count; ++cell) {
    if (!target[cell].looksLike(shown[cell])) ++found;
  }
  return found;
}

// How many columns the span covers: none, or fewer, where it is empty.
int width(const Span& span) {
  return span.last - span.first + 1;
}

bool empty(const Span& span) {
  return width(span) <= 0;
}

int differencesIn(const FrameRow& target, const FrameRow& shown, const Span& span) {
  int count = 0;
  for (int column = span.first; column <= span.last; ++column) {
    if (!target[column].looksLike(shown[column])) ++count;
  }
  return count;
}

int differences(const FrameRow& target, const FrameRow& shown) {
  return differencesIn(target, shown, differingSpan(target, shown));
}

FrameRow blankRow(std::uint8_t fill) {
  FrameRow row;
  row.fill(ShownCell{' ', fill, true});
  return row;
}

// The blank the row has most of, by background, as one of the attributes it is drawn in
// there; none where the row holds no blank.
std::optional<std::uint8_t> commonestBlank(const FrameRow& row) {
  const std::optional<int> background = commonestBlankBackground(&row, 1);
  if (!background) return std::nullopt;
  const int wanted = *background;
  std::array<int, 256> attributes{};
  for (const ShownCell& cell : row) {
    if (cell.erasable()) ++attributes[cell.attribute];
  }
  int best = -1;
  for (int attribute = 0; attribute < 256; ++attribute) {
    if (Attribute(static_cast<std::uint8_t>(attribute)).background() != wanted) continue;
    if (best < 0 || attributes[attribute] > attributes[best]) best = attribute;
  }
  return static_cast<std::uint8_t>(best);
}

std::optional<ScrollStep> planScroll(const FrameCells& shown, const FrameCells& target,
                                     const FrameGeometry& geometry, const ScrollHint& hint) {
  if (hint.top < 2 || hint.bottom > geometry.rowsShown || hint.bottom <= hint.top) return {};
  if (hint.count < 1 || hint.count > hint.bottom - hint.top) return {};
  const int top = hint.top - 1;
  const int bottom = hint.bottom - 1;
  int unscrolled = 0;
  for (int row = top; row <= bottom; ++row) unscrolled += differences(target[row], shown[row]);
  if (unscrolled <= kCellsAScrollMustSave) return {};

  std::array<int, 256> uses{};
  for (int row = bottom - hint.count + 1; row <= bottom; ++row) {
    for (const ShownCell& cell : target[row]) ++uses[cell.attribute];
  }
  const auto fill =
      static_cast<std::uint8_t>(std::max_element(uses.begin(), uses.end()) - uses.begin());
  int scrolled = 0;
  for (int row = top; row <= bottom - hint.count; ++row) {
    scrolled += differences(target[row], shown[row + hint.count]);
  }
  const FrameRow broughtIn = blankRow(fill);
  for (int row = bottom - hint.count + 1; row <= bottom; ++row) {
    // Where the terminal erases in its own background, the rows brought in are unknown.
    scrolled += geometry.scrolledInRowsKnown ? differences(target[row], broughtIn) : kColumns;
  }
  if (unscrolled - scrolled <= kCellsAScrollMustSave) return {};
  return ScrollStep{hint.top, hint.bottom, hint.count, fill};
}

// Where a row's blank end begins: the first of the blanks of one background that end it
// (from 0; kColumns where its last cell is no blank).
int blankEnd(const FrameRow& row) {
  if (!row[kColumns - 1].erasable()) return kColumns;
  const int background = row[kColumns - 1].background();
  int end = kColumns - 1;
  while (end > 0 && row[end - 1].erasable() && row[end - 1].background() == background) --end;
  return end;
}

// The shift that explains a row's change best, if it spares more than it costs: the
// cells from the first difference on, moved by up to kMostShifted cells either way. Where
// the terminal erases in the pen's colours the row's blank end is one erase whatever
// moved: only the cells before it count.
std::optional<ShiftStep> planShift(const FrameRow& shown, const FrameRow& target, int row,
                                   const FrameGeometry& geometry, const Span& span) {
  const bool backColorErase = geometry.backColorErase;
  const int mustSave = geometry.cellsAShiftMustSave;
  // It must spare more cells than the change has: a typed key's change is settled here.
  if (width(span) <= mustSave) return {};
  int first = span.first;
  while (first <= span.last && target[first].looksLike(shown[first])) ++first;
  // Cells the terminal shows unknown (a repaint) cannot be shifted into place.
  if (first > span.last || !shown[first].known) return {};
  const int end = backColorErase ? blankEnd(target) : kColumns;
  int unshifted = 0;
  for (int column = first; column <= span.last && column < end; ++column) {
    if (!target[column].looksLike(shown[column])) ++unshifted;
  }
  if (unshifted <= mustSave) return {};
  // A row going blank is an erase's business, not a shift's.
  int written = 0;
  for (int column = first; column < end; ++column) {
    if (!target[column].erasable()) ++written;
  }
  if (written <= mustSave) return {};
  // Blanks moved are blanks still: a row that shows nothing else from there on (a cleared
  // screen) has nothing to shift into place.
  if (std::all_of(&shown[first], &shown[0] + kColumns,
                  [](const ShownCell& cell) { return cell.erasable(); })) {
    return {};
  }
  const ShownCell lastTarget = target[kColumns - 1];
  const std::uint8_t fill = lastTarget.erasable() ? lastTarget.attribute : 0;
  std::optional<ShiftStep> best;
  int bestCost = unshifted - mustSave;
  for (int count = 1; count <= kMostShifted && first + count < kColumns; ++count) {
    // Inserted here: the new cells are written, the rest must match what moved right.
    const int inserted =
        count + mismatches(&target[first + count], &shown[first], end - first - count);
    if (inserted < bestCost) {
      bestCost = inserted;
      best = ShiftStep{row, first + 1, count, fill};
    }
    if (!geometry.deleteCharacters) continue;
    // Deleted here: the rest must match what moved left, and the row's end comes in blank.
    int deleted =
        mismatches(&target[first], &shown[first + count], std::min(kColumns - count, end) - first);
    const ShownCell broughtIn{' ', fill, backColorErase};
    for (int column = kColumns - count; column < end; ++column) {
      if (!target[column].looksLike(broughtIn)) ++deleted;
    }
    if (deleted < bestCost) {
      bestCost = deleted;
      best = ShiftStep{row, first + 1, -count, fill};
    }
    // A shift that leaves only its own new cells to write cannot be beaten by a longer
    // one; an edit of one character is found at the first count.
    if (bestCost <= count) break;
  }
  return best;
}

void planErases(const FrameCells& shown, const FrameCells& target, const FrameGeometry& geometry,
                const RowSpans& spans, std::vector<EraseStep>& erases) {
  if (!geometry.backColorErase) return;
  std::array<std::optional<std::uint8_t>, Screen::kRows> fills{};
  for (int row = 0; row < geometry.rowsShown; ++row) {
    // An erase can spare at most the cells that differ: most rows of most frames are
    // settled here at once.
    const Span& span = spans[static_cast<std::size_t>(row)];
    if (width(span) <= kCellsAnEraseMustSave) continue;
    const int unchanged = differencesIn(target[row], shown[row], span);
    if (unchanged <= kCellsAnEraseMustSave) continue;
    const std::optional<std::uint8_t> fill = commonestBlank(target[row]);
    if (!fill) continue;
    const int written = differences(target[row], blankRow(*fill));
    // Without it a row with text is written and its blank end is one erase of its rest
    // all the same: only the cells before that end count against it. (A row to go all
    // blank is an erase either way, and one erase takes the rows below with it.)
    int withoutIt = unchanged;
    if (const int end = blankEnd(target[row]); end > 0) {
      int beforeTheEnd = 0;
      for (int column = 0; column < end; ++column) {
        if (!target[row][column].looksLike(shown[row][column])) ++beforeTheEnd;
      }
      withoutIt = std::min(unchanged, beforeTheEnd + kCellsARestEraseCosts);
    }
    if (withoutIt - written > kCellsAnEraseMustSave) fills[static_cast<std::size_t>(row)] = fill;
  }
  for (int row = 0; row < geometry.rowsShown; ++row) {
    const std::optional<std::uint8_t> fill = fills[static_cast<std::size_t>(row)];
    if (!fill) continue;
    // Rows down to the bottom that are to be erased in the same background, or show it
    // already and are to stay so, go at once.
    const FrameRow blank = blankRow(*fill);
    bool toTheEnd = geometry.terminalIsTheScreen && row + 1 < geometry.rowsShown;
    for (int below = row + 1; below < geometry.rowsShown && toTheEnd; ++below) {
      const auto belowFill = fills[static_cast<std::size_t>(below)];
      toTheEnd = (belowFill && ShownCell{' ', *belowFill, true}.looksLike(blank[0])) ||
                 (differences(target[below], blank) == 0 && differences(shown[below], blank) == 0);
    }
    const int lastRow = toTheEnd ? geometry.rowsShown - 1 : row;
    erases.push_back({row + 1, lastRow + 1, *fill});
    row = lastRow;
  }
}

// Where a row is to end in blanks of one background, the runs that write them go as one
// erase of the row's rest, if that is shorter: a cell a byte, a move between runs about
// three, the erase three.
void eraseTail(std::vector<CellRun>& runs, std::size_t rowsFirstRun, const FrameRow& target) {
  if (runs.size() == rowsFirstRun) return;
  constexpr int kMoveBytes = 3;
  constexpr int kEraseBytes = 3;
  // Runs that write no more bytes than the erase, moves between them counted, are kept
  // whatever the tail: a typed key's cell or Backspace's blank.
  int rowsBytes = kMoveBytes * static_cast<int>(runs.size() - rowsFirstRun - 1);
  for (std::size_t run = rowsFirstRun; run < runs.size(); ++run) {
    rowsBytes += runs[run].last - runs[run].first + 1;
  }
  if (rowsBytes <= kEraseBytes) return;
  // The tail is blanks of the row's last background: a row whose last cell written is
  // none (a key typed at an answer's end) writes nothing into it.
  const ShownCell& lastWritten = target[static_cast<std::size_t>(runs.back().last - 1)];
  const ShownCell& lastCell = target[kColumns - 1];
  if (!lastWritten.erasable() || !lastCell.erasable() ||
      lastWritten.background() != lastCell.background()) {
    return;
  }
  const int tail = blankEnd(target);  // from 0
  if (tail == kColumns) return;
  std::size_t first = runs.size();  // the first run that reaches into the tail
  while (first > rowsFirstRun && runs[first - 1].last > tail) --first;
  if (first == runs.size()) return;
  const int from = std::max(runs[first].first, tail + 1);  // columns from 1 from here
  int written = 0;
  for (std::size_t run = first; run < runs.size(); ++run) {
    written += runs[run].last - std::max(runs[run].first, from) + 1;
  }
  const int moves = static_cast<int>(runs.size() - first) - 1;
  if (written + kMoveBytes * moves <= kEraseBytes) return;
  CellRun& kept = runs[first];
  kept.last = from - 1;
  if (kept.first > kept.last) kept.first = from;  // no cells: only the erase, from there
  kept.eraseRest = target[kColumns - 1].attribute;
  runs.resize(first + 1);
}

}  // namespace

std::optional<int> commonestBlankBackground(const FrameRow* rows, std::size_t count) {
  std::array<int, 8> backgrounds{};
  for (std::size_t row = 0; row < count; ++row) {
    for (const ShownCell& cell : rows[row]) {
      if (cell.erasable()) ++backgrounds[static_cast<std::size_t>(cell.background())];
    }
  }
  const auto most = std::max_element(backgrounds.begin(), backgrounds.end());
  if (*most == 0) return std::nullopt;
  return static_cast<int>(most - backgrounds.begin());
}

void applyScroll(FrameCells& shown, const ScrollStep& scroll, bool rowsKnown) {
  const int top = scroll.top - 1;
  const int bottom = scroll.bottom - 1;
  for (int row = top; row <= bottom - scroll.count; ++row) shown[row] = shown[row + scroll.count];
  const ShownCell broughtIn = rowsKnown ? ShownCell{' ', scroll.fill, true} : ShownCell{};
  for (int row = bottom - scroll.count + 1; row <= bottom; ++row) shown[row].fill(broughtIn);
}

void applyShift(FrameCells& shown, const ShiftStep& shift, bool backColorErase) {
  FrameRow& row = shown[static_cast<std::size_t>(shift.row - 1)];
  const int first = shift.column - 1;
  if (shift.count > 0) {
    for (int column = kColumns - 1; column >= first + shift.count; --column) {
      row[column] = row[column - shift.count];
    }
    // The blanks inserted take a background that depends on the terminal: unknown.
    for (int column = first; column < first + shift.count; ++column) row[column] = ShownCell{};
  } else {
    const int count = -shift.count;
    for (int column = first; column < kColumns - count; ++column) row[column] = row[column + count];
    const ShownCell broughtIn = backColorErase ? ShownCell{' ', shift.fill, true} : ShownCell{};
    for (int column = kColumns - count; column < kColumns; ++column) row[column] = broughtIn;
  }
}

void applyErase(FrameCells& shown, const EraseStep& erase) {
  for (int row = erase.row; row <= erase.lastRow; ++row) {
    shown[row - 1].fill(ShownCell{' ', erase.fill, true});
  }
}

FramePlan planFrame(const FrameCells& shown, const FrameCells& target,
                    const FrameGeometry& geometry, std::optional<ScrollHint> hint,
                    const ChangedRows& mayDiffer) {
  FramePlan plan;
  planFrame(shown, target, geometry, hint, mayDiffer, plan);
  return plan;
}

namespace {

// What the terminal shows as the steps so far leave it: the frame itself until a step
// changes it (most frames' plans are only cells to write). Made only then, on the heap:
// a copy in place would be cleared, all of it, at every frame.
class AfterSteps {
 public:
  explicit AfterSteps(const FrameCells& shown) : after_(&shown) {}
  const FrameCells& cells() const { return *after_; }
  // For a step to change.
  FrameCells& stepped() {
    if (!copy_) {
      copy_ = std::make_unique<FrameCells>(*after_);
      after_ = copy_.get();
    }
    return *copy_;
  }

 private:
  const FrameCells* after_;
  std::unique_ptr<FrameCells> copy_;
};

// The rows of `mayDiffer` that differ, in order, into `changed`, with where each differs
// into `spans` and `plan.rowsChanged`; how many there are.
std::size_t findChangedRows(const FrameCells& shown, const FrameCells& target, int rowsShown,
                            const ChangedRows& mayDiffer, const ChangedColumns* within,
                            RowSpans& spans, FramePlan& plan,
                            std::array<int, Screen::kRows>& changed) {
  std::size_t changedCount = 0;
  forEachChangedRow(mayDiffer, rowsShown, [&](std::size_t index) {
    spans[index] = within != nullptr
                       ? differingSpanWithin(target[index], shown[index], (*within)[index])
                       : differingSpan(target[index], shown[index]);
    if (empty(spans[index])) return;
    plan.rowsChanged[index] = true;
    changed[changedCount++] = static_cast<int>(index);
  });
  return changedCount;
}

// The scroll, the shifts and the erases, each applied to `after` as it is planned, and
// each row's span made again where a step changed it.
void planSteps(const FrameCells& target, const FrameGeometry& geometry,
               std::optional<ScrollHint> hint, AfterSteps& after, RowSpans& spans,
               FramePlan& plan) {
  auto spanAgain = [&](int row) {
    spans[static_cast<std::size_t>(row)] = differingSpan(target[row], after.cells()[row]);
  };
  if (hint) plan.scroll = planScroll(after.cells(), target, geometry, *hint);
  if (plan.scroll) {
    applyScroll(after.stepped(), *plan.scroll, geometry.scrolledInRowsKnown);
    for (int row = 0; row < geometry.rowsShown; ++row) spanAgain(row);
  }
  if (geometry.insertDelete) {
    for (int row = 0; row < geometry.rowsShown; ++row) {
      const Span& span = spans[static_cast<std::size_t>(row)];
      if (empty(span)) continue;
      const std::optional<ShiftStep> shift =
          planShift(after.cells()[row], target[row], row + 1, geometry, span);
      if (!shift) continue;
      plan.shifts.push_back(*shift);
      applyShift(after.stepped(), *shift, geometry.backColorErase);
      spanAgain(row);
    }
  }
  planErases(after.cells(), target, geometry, spans, plan.erases);
  for (const EraseStep& erase : plan.erases) {
    applyErase(after.stepped(), erase);
    for (int row = erase.row; row <= erase.lastRow; ++row) spanAgain(row - 1);
  }
}

// The runs of cells of row `row` (from 0) within `span` that `now` does not show as
// `target` has them, and the tail erase that stands in for the last of them.
void planCells(const FrameRow& now, const FrameRow& target, int row, const Span& span,
               bool backColorErase, std::vector<CellRun>& runs) {
  if (empty(span)) return;
  const std::size_t rowsFirstRun = runs.size();
  for (int column = span.first; column <= span.last; ++column) {
    if (target[column].looksLike(now[column])) continue;
    int last = column;
    while (last + 1 <= span.last && !target[last + 1].looksLike(now[last + 1])) ++last;
    runs.push_back({row + 1, column + 1, last + 1});
    column = last;
  }
  if (backColorErase) eraseTail(runs, rowsFirstRun, target);
}

}  // namespace

void planFrame(const FrameCells& shown, const FrameCells& target, const FrameGeometry& geometry,
               std::optional<ScrollHint> hint, const ChangedRows& mayDiffer, FramePlan& plan,
               const ChangedColumns* within) {
  plan.rowsChanged = ChangedRows{};
  plan.scroll.reset();
  plan.shifts.clear();
  plan.erases.clear();
  plan.runs.clear();
  // Where each row differs from what the terminal shows as the steps so far leave it.
  RowSpans spans;
  spans.fill(Span{kColumns, -1});
  // The rows that differ, in order. Most frames change a row or two; a frame that changes
  // none needs no plan at all.
  std::array<int, Screen::kRows> changed;
  const std::size_t changedCount =
      findChangedRows(shown, target, geometry.rowsShown, mayDiffer, within, spans, plan, changed);
  if (changedCount == 0) return;
  const auto changedRows = std::span(changed).first(changedCount);
  AfterSteps after(shown);
  // A typed key changes a cell or two, fewer than any scroll, shift or erase must spare:
  // its cells are all there is to it.
  const int fewest = std::min(geometry.cellsAShiftMustSave, kCellsAnEraseMustSave);
  const bool cellsOnly = !hint && std::all_of(changedRows.begin(), changedRows.end(), [&](int row) {
    return width(spans[static_cast<std::size_t>(row)]) <= fewest;
  });
  if (!cellsOnly) planSteps(target, geometry, hint, after, spans, plan);
  auto cellsOf = [&](int row) {
    planCells(after.cells()[row], target[row], row, spans[static_cast<std::size_t>(row)],
              geometry.backColorErase, plan.runs);
  };
  // Without steps only the rows that differed have cells to write; a step's rows may
  // differ anew.
  if (cellsOnly) {
    for (const int row : changedRows) cellsOf(row);
  } else {
    for (int row = 0; row < geometry.rowsShown; ++row) cellsOf(row);
  }
}

}  // namespace veskamorlin
