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

// What a byte that begins a UTF-8 character says of it: how many continuation bytes
// follow, the code point's bits it holds, and the smallest code point of that length
// (one below it is an overlong form). None for a byte that begins no character of more
// than one byte: ASCII, a continuation byte, 0xC0 and 0xC1 (overlong forms only), and
// 0xF5 up (beyond U+10FFFF).
struct Utf8Lead {
  std::uint8_t continuationBytes;
  char32_t bits;
  char32_t smallest;
};
std::optional<Utf8Lead> utf8Lead(std::uint8_t byte);

}  // namespace veskamorlin
