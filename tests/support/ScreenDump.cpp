#include "support/ScreenDump.h"

#include <cstdio>

#include "console/Cp437.h"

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

}  // namespace veskamorlin::test
