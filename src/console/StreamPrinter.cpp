#include "console/StreamPrinter.h"

#include <utility>

#include "console/Cp437.h"

namespace veskamorlin {

void StreamPrinter::writeCharacter(std::uint8_t code) {
  switch (code) {
    case 7:
    case 11:
    case 28:
    case 29:
    case 30:
    case 31:
      return;
    case 9:
      do {
        output_.push_back(' ');
        ++column_;
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      lineEndStep();
      return;
    case 12:
      clearScreen();
      return;
    default:
      putGlyph(code);
  }
}

void StreamPrinter::putGlyph(std::uint8_t code) {
  appendCp437AsUtf8(output_, code);
  ++column_;
}

void StreamPrinter::lineEndStep() {
  output_ += "\r\n";
  column_ = 1;
}

void StreamPrinter::clearTextWindow() {
  if (column_ != 1) lineEndStep();
}

std::string StreamPrinter::takeOutput() {
  return std::exchange(output_, {});
}

}  // namespace veskamorlin
