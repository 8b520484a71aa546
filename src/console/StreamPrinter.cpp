/*
 * Converts printed code page 437 codes to UTF-8 in one buffer and counts columns beside it, until
 * the buffer is drained.
 */
#include "console/StreamPrinter.h"

#include <cstddef>
#include <utility>

#include "cp437/Cp437.h"

namespace veskamorlin {

void StreamPrinter::showEntry(std::string_view entry) {
  putGlyphs(entry);
}

void StreamPrinter::putGlyph(std::uint8_t code) {
  appendCp437AsUtf8(output_, code);
  ++column_;
}

void StreamPrinter::putGlyphs(std::string_view codes) {
  // Counted in codes, not bytes, since a code beyond ASCII grows when converted: code 201 adds one
  // column but three bytes.
  column_ += static_cast<int>(codes.size());
  // Codes 32 to 126 are the ASCII characters, their own UTF-8: copied a stretch at a time.
  while (!codes.empty()) {
    const std::size_t ascii = leadingTextCodes(codes, true);
    output_.append(codes.substr(0, ascii));
    if (ascii == codes.size()) break;
    appendCp437AsUtf8(output_, static_cast<std::uint8_t>(codes[ascii]));
    codes.remove_prefix(ascii + 1);
  }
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
