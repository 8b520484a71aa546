#pragma once

#include <string>

#include "console/Screen.h"

namespace veskamorlin::test {

// A row's expected text: the text filled up with blanks to 80 columns.
std::string padded(std::string text);
// One row's characters as UTF-8, all 80 columns.
std::string rowText(const ScreenImage& screen, int row);
// One row's attributes, two hex digits per cell.
std::string rowAttributes(const ScreenImage& screen, int row);
// The whole screen as two layers of 25 lines each: characters, then attributes.
std::string dumpCharacters(const ScreenImage& screen);
std::string dumpAttributes(const ScreenImage& screen);

}  // namespace veskamorlin::test
