// Any key sequence through the line editor on the cell screen, one entry after another:
// at every wait for a key the text holds at most 255 characters with the cursor inside
// it, the screen cursor stands on a real cell of the text window, on the cell of the
// editor's cursor, and the entry's cells show the text, with blanks where a longer text
// stood. Whenever the window has scrolled, and at the end of each entry, the whole
// screen must be what it was when the entry began, scrolled as far, with the entry over
// it; after Enter the print position is back on the cell the cursor stood on. Each entry
// ends as its keys say: Enter, Ctrl+C or Ctrl+Break, or the end of the input.
//
// Input: entries one after another, each a layout and then its keys up to and including
// the key that ends it.
//   Layout: one byte m. Below 0x80 the entry follows the last one on the next row;
//   otherwise three more bytes set a new text window of 6 to 24 rows within rows 1 to
//   24, with labelled rows around it, and the row the entry starts on, below the
//   window's top row. Either way a prompt of (m & 0x7F) % 81 characters comes first, so
//   the entry starts anywhere from column 1 to column 81.
//   Keys: a byte is the key of that character; 0 starts a pair: 0 0 Ctrl+Break, 0 1 an
//   unknown key, 0 and a code of the PC's set that extended key, 0 and any other code
//   switches between keys pressed one at a time and keys typed ahead together.
//
// The rows keep exact track even while the entry scrolls: a text of 255 and the cell
// after it cover at most five rows, so in a window of six rows or more whose entry
// starts below the top row (and an entry that follows another starts on a row of the
// window too), the entry's first cell never scrolls away. How far the window scrolled
// is read off the screen cursor, and the comparison of every other row with the rows
// it came from holds that reading to account: the labelled rows are all different.
// The window never reaches row 25, the key label line that Ctrl+T draws.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "console/Key.h"
#include "console/LineEditor.h"
#include "console/Screen.h"

namespace veskamorlin::fuzz {
namespace {

using std::chrono::seconds;

constexpr int kCells = Screen::kRows * Screen::kColumns;
// Rows 1 to 24; row 25 is the key label line's.
constexpr int kCheckedCells = (Screen::kRows - 1) * Screen::kColumns;
constexpr std::uint8_t kEntryAttribute = 0x07;
constexpr std::uint8_t kPromptAttribute = 0x0A;
constexpr std::uint8_t kLabelAttribute = 0x1E;
// The last cell the editor may touch: the one after a text of 255.
constexpr std::size_t kReach = LineEditor::kMaxLength + 1;

struct Layout {
  bool fresh = false;
  int top = 1;
  int bottom = 24;
  int row = 1;
  int prompt = 0;
};

struct Segment {
  Layout layout;
  std::vector<Key> keys;
  std::vector<Nanoseconds> times;
  // The key that ends the entry, if the input got that far.
  std::optional<Entry::Outcome> end;
};

std::vector<Segment> parse(std::string_view input) {
  std::vector<Segment> segments;
  std::size_t at = 0;
  Nanoseconds time{0};
  bool typedAhead = false;
  auto next = [&]() { return static_cast<std::uint8_t>(input[at++]); };
  while (at < input.size()) {
    Segment s;
    const std::uint8_t m = next();
    s.layout.prompt = (m & 0x7F) % 81;
    if (m & 0x80) {
      if (input.size() - at < 3) break;
      s.layout.fresh = true;
      s.layout.top = 1 + next() % 19;
      s.layout.bottom = s.layout.top + 5 + next() % (24 - s.layout.top - 4);
      s.layout.row = s.layout.top + 1 + next() % (s.layout.bottom - s.layout.top);
    }
    while (at < input.size() && !s.end) {
      const std::uint8_t byte = next();
      Key key = Key::character(byte);
      if (byte == 0) {
        if (at == input.size()) break;
        const std::uint8_t code = next();
        if (code == 0) {
          key = Key::ctrlBreak();
        } else if (code == 1) {
          key = Key::unknown();
        } else if (isPcExtendedCode(code)) {
          key = Key::extended(code);
        } else {
          typedAhead = !typedAhead;
          continue;
        }
      }
      if (!typedAhead) time += seconds(1);
      s.keys.push_back(key);
      s.times.push_back(time);
      if (key.isCharacter(13)) s.end = Entry::Outcome::Entered;
      if (key.isCharacter(kCtrlC) || key.kind == Key::Kind::Break) s.end = Entry::Outcome::Break;
    }
    segments.push_back(std::move(s));
  }
  return segments;
}

int cellIndex(int row, int column) {
  return (row - 1) * Screen::kColumns + (column - 1);
}

std::string where(int index) {
  return "row " + std::to_string(index / Screen::kColumns + 1) + " column " +
         std::to_string(index % Screen::kColumns + 1);
}

std::string showCell(const ScreenCell& cell) {
  return std::to_string(cell.code) + "/" + std::to_string(cell.attribute);
}

class Harness {
 public:
  explicit Harness(std::string_view input)
      : input_(input),
        keys_(clock_, input),
        keyboard_(keys_, clock_),
        editor_(
            screen_, keyboard_, [this](CursorShape shape) __attribute__((no_sanitize("coverage"))) {
              onWait(shape);
            }) {}

  void run() {
    const std::vector<Segment> segments = parse(input_);
    for (const Segment& s : segments) {
      for (std::size_t i = 0; i < s.keys.size(); ++i) keys_.press(s.keys[i], s.times[i]);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& s = segments[i];
      if (i > 0) screen_.newLine();  // the next question starts on a row of its own
      lay(s.layout);
      startRow_ = screen_.row();
      startColumn_ = screen_.column();
      started_ = false;
      const Entry entry = editor_.readEntry();
      if (!started_) fail("the entry ended without waiting for a key", input_);
      const Entry::Outcome expected = s.end.value_or(Entry::Outcome::EndOfInput);
      if (entry.outcome != expected) {
        fail("entry " + std::to_string(i + 1) + " ended otherwise than its last key says", input_);
      }
      if (entry.text != editor_.text()) {
        fail("the entry returned " + shown(entry.text) + ", the editor holds " +
                 shown(editor_.text()),
             input_);
      }
      // An Enter that was not typed ahead found nothing pending: the cursor it ends at is
      // the one of the last wait.
      std::optional<std::size_t> enteredAt;
      if (entry.outcome == Entry::Outcome::Entered && s.times.back() > lastWait_) {
        enteredAt = lastCursor_;
      }
      checkEnd(entry, enteredAt);
      if (entry.outcome == Entry::Outcome::EndOfInput) {
        if (i + 1 != segments.size()) fail("the input ended before its last entry", input_);
        break;
      }
    }
    if (keys_.keysLeft() != 0) fail("keys are left after the last entry", input_);
  }

 private:
  // A fresh layout labels every row but the window's rows from the entry's row down, so
  // that each row shows where it came from; the prompt goes before the entry.
  void lay(const Layout& layout) {
    if (layout.fresh) {
      screen_.setTextWindow(1, Screen::kRows - 1);
      screen_.setColor(kLabelAttribute & 0x0F, kLabelAttribute >> 4, 0);
      for (int row = 1; row < Screen::kRows; ++row) {
        const std::string serial = std::to_string(++labels_) + " ";
        std::string label;
        while (label.size() < static_cast<std::size_t>(Screen::kColumns)) label += serial;
        label.resize(Screen::kColumns - 1);
        screen_.locate(row, 1);
        screen_.printText(label);
      }
      screen_.setColor(kEntryAttribute, 0, 0);
      screen_.setTextWindow(layout.row, layout.bottom);
      screen_.clearTextWindow();
      screen_.setTextWindow(layout.top, layout.bottom);
      screen_.locate(layout.row, 1);
      top_ = layout.top;
      bottom_ = layout.bottom;
    }
    if (layout.prompt > 0) {
      std::string prompt;
      while (prompt.size() < static_cast<std::size_t>(layout.prompt)) prompt += "Entry? ";
      prompt.resize(static_cast<std::size_t>(layout.prompt));
      screen_.setColor(kPromptAttribute, 0, 0);
      screen_.printText(prompt);
      screen_.setColor(kEntryAttribute, 0, 0);
    }
  }

  __attribute__((no_sanitize("coverage"))) void onWait(CursorShape shape) {
    if (!started_) begin();
    const Text& text = editor_.text();
    if (text.size() > LineEditor::kMaxLength) {
      fail("the text holds " + std::to_string(text.size()) + " characters", input_);
    }
    if (editor_.cursor() > text.size()) {
      fail("the cursor stands at " + std::to_string(editor_.cursor()) + " in a text of " +
               std::to_string(text.size()),
           input_);
    }
    const CursorShape wanted =
        editor_.insertMode() ? CursorShape::HalfBlock : CursorShape::Underline;
    if (shape != wanted) fail("the cursor shape does not show the insert mode", input_);
    longest_ = std::max(longest_, text.size());
    lastWait_ = clock_.now();
    lastCursor_ = editor_.cursor();
    // The rest of the screen only moves when the window scrolls; the end of the entry
    // looks at all of it again.
    const int scrolls = scrollsFor(editor_.cursor(), "at a wait for a key");
    const bool scrolled = scrolls != scrolls_;
    scrolls_ = scrolls;
    if (const std::optional<std::string> wrong = mismatch(scrolls_, text, scrolled)) {
      fail(*wrong + " at a wait for a key", input_);
    }
  }

  // The screen as it stands when the entry waits for its first key: the prompt is out,
  // and an entry that began past column 80 has moved to the next row.
  __attribute__((no_sanitize("coverage"))) void begin() {
    started_ = true;
    longest_ = 0;
    scrolls_ = 0;
    checkCursorCell();
    for (int i = 0; i < kCells; ++i) {
      before_[i] = cellAt(i);
    }
    firstCell_ = cellIndex(screen_.row(), screen_.column());
    int expected = cellIndex(startRow_, startColumn_);
    if (startColumn_ > Screen::kColumns) {
      expected = cellIndex(startRow_ < bottom_ ? startRow_ + 1 : bottom_, 1);
    }
    if (firstCell_ != expected) {
      fail("the entry starts at " + where(firstCell_) + " instead of " + where(expected), input_);
    }
  }

  // Cell i counted row after row.
  __attribute__((no_sanitize("coverage"))) const ScreenCell& cellAt(int i) const {
    return screen_.cells()[static_cast<std::size_t>(i)];
  }

  void checkCursorCell() const {
    const int row = screen_.row();
    const int column = screen_.column();
    if (row < 1 || row > Screen::kRows || column < 1 || column > Screen::kColumns) {
      fail("the screen cursor stands at row " + std::to_string(row) + " column " +
               std::to_string(column),
           input_);
    }
    if (row < top_ || row > bottom_) {
      fail("the screen cursor left the text window for row " + std::to_string(row), input_);
    }
  }

  // How many rows the window has scrolled since the entry began, read off the screen
  // cursor, which must stand on the cell of text position `position`.
  int scrollsFor(std::size_t position, const char* when) const {
    checkCursorCell();
    const int at = cellIndex(screen_.row(), screen_.column());
    const int unscrolled = firstCell_ + static_cast<int>(position);
    const int difference = unscrolled - at;
    if (difference < 0 || difference % Screen::kColumns != 0) {
      fail(std::string("the screen cursor at ") + where(at) + " is not on the cell of position " +
               std::to_string(position) + " of the entry from " + where(firstCell_) + " " + when,
           input_);
    }
    const int scrolls = difference / Screen::kColumns;
    if (scrolls < scrolls_) fail(std::string("the window scrolled back ") + when, input_);
    if (firstCell_ / Screen::kColumns + 1 - scrolls < top_) {
      fail(std::string("the entry's first cell scrolled out of the window ") + when, input_);
    }
    return scrolls;
  }

  // The first cell that differs from the screen the entry must leave after `scrolls`
  // rows of scrolling with this text, if any: the whole screen, or only the entry's cells
  // up to the one after the longest text seen. Left to coverage tracing, these
  // comparisons would cost far more than the editor and teach the fuzzer nothing.
  __attribute__((no_sanitize("coverage"))) std::optional<std::string> mismatch(int scrolls,
                                                                               const Text& text,
                                                                               bool whole) const {
    const int start = firstCell_ - scrolls * Screen::kColumns;
    const int windowFirst = cellIndex(top_, 1);
    const int windowEnd = cellIndex(bottom_, 1) + Screen::kColumns;
    const int first = whole ? 0 : start;
    const int reach = static_cast<int>(std::max(longest_, text.size())) + 1;
    const int end = whole ? kCheckedCells : std::min(start + reach, windowEnd);
    for (int i = first; i < end; ++i) {
      const ScreenCell& got = cellAt(i);
      ScreenCell wanted = before_[i];
      bool blankToo = false;
      if (i >= windowFirst && i < windowEnd) {
        const int from = i + scrolls * Screen::kColumns;
        wanted = from < windowEnd ? before_[from] : ScreenCell{' ', kEntryAttribute};
        if (i >= start) {
          const auto position = static_cast<std::size_t>(i - start);
          if (position < text.size()) {
            wanted = {static_cast<std::uint8_t>(text[position]), kEntryAttribute};
          } else if (position < longest_) {
            wanted = {' ', kEntryAttribute};  // what the text no longer covers is blanked
          } else if (position < kReach) {
            blankToo = true;  // a longer text between two waits, or the cell after it
          }
        }
      }
      const bool matches = got.code == wanted.code && got.attribute == wanted.attribute;
      const bool blank = got.code == ' ' && got.attribute == kEntryAttribute;
      if (!matches && !(blankToo && blank)) {
        return where(i) + " shows " + showCell(got) + " instead of " + showCell(wanted) +
               " (text " + shown(text) + ", cursor " + std::to_string(editor_.cursor()) +
               ", entry from " + where(firstCell_) + ", scrolled " + std::to_string(scrolls) +
               " rows)";
      }
    }
    return std::nullopt;
  }

  // Enter leaves the print position on the cell where the cursor stood, which only the
  // editor knows if pending characters went in first; Break leaves it after the text.
  // Those characters and the move to the text's end may have scrolled the window further:
  // every count that puts the cursor on a cell of the entry is tried.
  void checkEnd(const Entry& entry, std::optional<std::size_t> enteredAt) {
    const Text& text = entry.text;
    if (entry.outcome != Entry::Outcome::Entered) {
      const std::size_t position =
          entry.outcome == Entry::Outcome::Break ? text.size() : editor_.cursor();
      const int scrolls = scrollsFor(position, "at the end of the entry");
      if (const std::optional<std::string> wrong = mismatch(scrolls, text, true)) {
        fail(*wrong + " at the end of the entry", input_);
      }
      return;
    }
    checkCursorCell();
    const int at = cellIndex(screen_.row(), screen_.column());
    std::optional<std::string> firstWrong;
    for (int scrolls = scrolls_; scrolls <= scrolls_ + 5; ++scrolls) {
      const int position = at - (firstCell_ - scrolls * Screen::kColumns);
      if (position < 0 || position > static_cast<int>(text.size())) continue;
      if (enteredAt && position != static_cast<int>(*enteredAt)) continue;
      if (firstCell_ / Screen::kColumns + 1 - scrolls < top_) continue;
      const std::optional<std::string> wrong = mismatch(scrolls, text, true);
      if (!wrong) return;
      if (!firstWrong) firstWrong = wrong;
    }
    fail(firstWrong
             ? *firstWrong + " after Enter"
             : "after Enter the screen cursor at " + where(at) + " is on no cell of the entry of " +
                   std::to_string(text.size()) + " from " + where(firstCell_),
         input_);
  }

  std::string_view input_;
  FakeClock clock_;
  TimedKeys keys_;
  Keyboard keyboard_;
  Screen screen_;
  LineEditor editor_;

  int top_ = 1;
  int bottom_ = Screen::kRows - 1;
  unsigned labels_ = 0;
  int startRow_ = 1;
  int startColumn_ = 1;
  bool started_ = false;
  std::array<ScreenCell, kCells> before_{};
  int firstCell_ = 0;
  int scrolls_ = 0;
  std::size_t longest_ = 0;
  Nanoseconds lastWait_{0};
  std::size_t lastCursor_ = 0;
};

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskamorlin::fuzz::Harness(veskamorlin::fuzz::asText(data, size)).run();
  return 0;
}
