#include "console/Printer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/ScreenCell.h"
#include "numbers/RunError.h"

namespace veskamorlin {
namespace {

void illegalFunctionCall() {
  throw RunError(ErrorCode::IllegalFunctionCall);
}

// The codes below 32 that writeCharacter acts on instead of putting their glyph, one bit
// each.
constexpr std::uint32_t kActingCodes =
    1u << control_code::kBell | 1u << control_code::kTab | 1u << control_code::kLineFeed |
    1u << control_code::kWindowHome | 1u << control_code::kFormFeed |
    1u << control_code::kCarriageReturn | 1u << control_code::kCursorRight |
    1u << control_code::kCursorLeft | 1u << control_code::kCursorUp |
    1u << control_code::kCursorDown;

bool acts(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  return code < 32 && (kActingCodes >> code & 1u) != 0;
}

}  // namespace

std::size_t leadingTextCodes(std::string_view codes, bool asciiOnly) {
  // Of eight bytes at once: one below 32 leaves a top bit set in (x - 32) & ~x, one above
  // 126 in (x + 1) | x. A borrow or carry into the next byte comes only from a byte that
  // has set its own bit already, so whether any is set is exact; the byte-wise loop below
  // finds which.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTopBits = kOnes * 0x80;
  std::size_t at = 0;
  for (; at + 8 <= codes.size(); at += 8) {
    std::uint64_t x;
    std::memcpy(&x, codes.data() + at, sizeof x);
    std::uint64_t outside = (x - kOnes * 32) & ~x & kTopBits;
    if (asciiOnly) outside |= ((x + kOnes) | x) & kTopBits;
    if (outside != 0) break;
  }
  const std::uint8_t highest = asciiOnly ? 126 : 255;
  while (at < codes.size()) {
    const auto code = static_cast<std::uint8_t>(codes[at]);
    if (code < 32 || code > highest) break;
    ++at;
  }
  return at;
}

Text glyph(int code) {
  if (code < 0 || code > 255) illegalFunctionCall();
  return Text(1, static_cast<char>(code));
}

void Printer::writeCharacter(std::uint8_t code) {
  namespace cc = control_code;
  switch (code) {
    case cc::kBell:
      bell();
      return;
    case cc::kTab:
      // Blanks up to the next of columns 9, 17, ..., 81: at least one.
      do {
        putGlyph(' ');
      } while ((column() - 1) % 8 != 0);
      return;
    case cc::kLineFeed:
    case cc::kCarriageReturn:
      lineEndStep();
      return;
    case cc::kWindowHome:
      cursorToWindowTop();
      return;
    case cc::kFormFeed:
      clearScreen();
      return;
    case cc::kCursorRight:
      cursorRight();
      return;
    case cc::kCursorLeft:
      cursorLeft();
      return;
    case cc::kCursorUp:
      cursorUp();
      return;
    case cc::kCursorDown:
      cursorDown();
      return;
    default:
      putGlyph(code);
  }
}

void Printer::putGlyphs(std::string_view codes) {
  for (const char c : codes) putGlyph(static_cast<std::uint8_t>(c));
}

void Printer::writeText(std::string_view text) {
  while (!text.empty()) {
    std::size_t run = leadingTextCodes(text, false);
    // The codes below 32 that show their glyph belong to the run.
    while (run < text.size() && !acts(text[run])) {
      run += 1 + leadingTextCodes(text.substr(run + 1), false);
    }
    if (run > 0) putGlyphs(text.substr(0, run));
    if (run == text.size()) return;
    writeCharacter(static_cast<std::uint8_t>(text[run]));
    text.remove_prefix(run + 1);
  }
}

void Printer::printText(std::string_view text) {
  if (text.empty()) return;
  // The fit rule: a text longer than what is left of the row starts a new row, unless
  // it already stands at the row's start.
  const int cellsLeft = kColumns + 1 - column();
  if (static_cast<long long>(text.size()) > cellsLeft && column() != 1) lineEndStep();
  writeText(text);
}

void Printer::tabTo(int n) {
  const int target = ((n < 1 ? 1 : n) - 1) % kColumns + 1;
  if (column() > target) lineEndStep();
  while (column() < target) writeCharacter(' ');
}

void Printer::setColor(int foreground, int background, int border) {
  auto byteRange = [](int value) { return value >= 0 && value <= 255; };
  if (!byteRange(foreground) || !byteRange(background) || !byteRange(border)) illegalFunctionCall();
  if (foreground > 31 || background > 15 || border > 15) illegalFunctionCall();
  color_.foreground = foreground;
  color_.background = background;
  color_.border = border;
  color_.attribute = Attribute::of(foreground % 16, background % 8, foreground >= 16).value();
}

void Printer::setTextWindow(int top, int bottom) {
  const int lowest = keyLabels_ ? kRows - 1 : kRows;
  if (top < 1 || top > bottom || bottom > lowest) illegalFunctionCall();
  window_ = {top, bottom};
  windowChanged();
}

void Printer::resetTextWindow() {
  window_ = {1, keyLabels_ ? kRows - 1 : kRows};
  windowChanged();
}

void Printer::locate(int row, int column) {
  if (column < 1 || column > kColumns) illegalFunctionCall();
  if (!window_.contains(row) && !(row == kRows && !keyLabels_)) illegalFunctionCall();
  cursorPlaced(row, column);
}

void Printer::printSystemText(std::string_view text) {
  const TextWindow window = std::exchange(window_, TextWindow{1, kRows});
  putGlyphs(text);
  window_ = window;
}

void Printer::systemLineEnd() {
  const TextWindow window = std::exchange(window_, TextWindow{1, kRows});
  lineEndStep();
  window_ = window;
}

void Printer::toggleKeyLabels() {
  // The window stays as it is: a window that already takes in row 25 scrolls the label
  // line with it; only the next window call keeps clear of that row.
  keyLabels_ = !keyLabels_;
  keyLabelsToggled();
}

}  // namespace veskamorlin
