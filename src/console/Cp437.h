#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veskamorlin {

// The Unicode character that shows a code page 437 code. Codes 1 to 31 and 127 are
// their display glyphs (smileys, arrows, the house), never control characters; code 0
// shows as a blank.
char32_t cp437ToUnicode(std::uint8_t code);

// The code page 437 code that shows a Unicode character, if there is one.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends the UTF-8 form of the character that shows the code.
void appendCp437AsUtf8(std::string& out, std::uint8_t code);

void appendUtf8(std::string& out, char32_t character);

}  // namespace veskamorlin
