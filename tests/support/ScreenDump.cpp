/*
 * Turns a screen image into text that tests can compare, one layer for characters and one for
 * attributes. The dump functions join the single-row functions over all rows and end each row with
 * a line end, which visibleAttributes relies on to keep the two layers in step.
 */
#include "support/ScreenDump.h"

#include <cstdio>

#include "cp437/Cp437.h"

namespace veskamorlin::test {

std::string padded(std::string text) {
  text.resize(Screen::kColumns, ' ');
  return text;
}

std::string rowText(const ScreenImage& screen, int row) {
  std::string text;
  for (int column = 1; column <= Screen::kColumns; ++column) {
    appendCp437AsUtf8(text, screen.cell(row, column).code);
  }
  return text;
}

std::string rowAttributes(const ScreenImage& screen, int row) {
  std::string hex;
  for (int column = 1; column <= Screen::kColumns; ++column) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", screen.cell(row, column).attribute);
    hex += pair;
  }
  return hex;
}

std::string dumpCharacters(const ScreenImage& screen) {
  std::string out;
  for (int row = 1; row <= Screen::kRows; ++row) out += rowText(screen, row) + "\n";
  return out;
}

std::string dumpAttributes(const ScreenImage& screen) {
  std::string out;
  for (int row = 1; row <= Screen::kRows; ++row) out += rowAttributes(screen, row) + "\n";
  return out;
}

// Walks both layers at once: a character takes one to four bytes, judged by its lead byte, while
// its attribute pair takes two. The walk stops when either text runs out.
std::string visibleAttributes(std::string attributes, const std::string& characters) {
  std::size_t pair = 0;  // where the cell's pair of hex digits starts
  for (std::size_t at = 0; at < characters.size() && pair + 1 < attributes.size();) {
    if (characters[at] == '\n') {
      // The next row: past this one's line end in both.
      pair = attributes.find('\n', pair);
      if (pair == std::string::npos) break;
      ++pair;
      ++at;
      continue;
    }
    const auto lead = static_cast<unsigned char>(characters[at]);
    const bool blank = lead == ' ' || characters.compare(at, 2, "\u00a0") == 0;
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char& high = attributes[pair];
    // Masking with 7 drops the blink bit, so a blank cell with "9E" becomes "b1", the same as one
    // with "1F".
    if (blank && high != '-' && high != '\n') {
      const int background = std::stoi(std::string(1, high), nullptr, 16) & 7;
      high = 'b';
      attributes[pair + 1] = static_cast<char>('0' + background);
    }
    pair += 2;
  }
  return attributes;
}

}  // namespace veskamorlin::test
