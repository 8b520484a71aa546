#include "console/StreamPrinter.h"

#include <utility>

#include "cp437/Cp437.h"

namespace veskamorlin {

void StreamPrinter::showEntry(std::string_view entry) {
  for (const char c : entry) putGlyph(static_cast<std::uint8_t>(c));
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
