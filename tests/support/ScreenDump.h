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

// Attributes as a person sees them, beside the characters they go with (one row or whole
// dumps of rows, each ended by a line end): where a cell shows blank (a space, or U+00A0,
// code 255's glyph) its foreground and blink cannot be seen, so its pair becomes "b" and
// the background digit. A pair "--" (a colour no PC attribute gives) stays.
std::string visibleAttributes(std::string attributes, const std::string& characters);

}  // namespace veskamorlin::test
