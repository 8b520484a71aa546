#include "console/Printer.h"

#include <utility>

#include "console/ScreenCell.h"
#include "numbers/RunError.h"

namespace veskamorlin {
namespace {

void illegalFunctionCall() {
  throw RunError(ErrorCode::IllegalFunctionCall);
}

}  // namespace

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

void Printer::printText(std::string_view text) {
  if (text.empty()) return;
  // The fit rule: a text longer than what is left of the row starts a new row, unless
  // it already stands at the row's start.
  const int cellsLeft = kColumns + 1 - column();
  if (static_cast<long long>(text.size()) > cellsLeft && column() != 1) lineEndStep();
  for (char c : text) writeCharacter(static_cast<std::uint8_t>(c));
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
  for (char c : text) putGlyph(static_cast<std::uint8_t>(c));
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
