#pragma once

#include <cstddef>
#include <string_view>

namespace veskamorlin {

// The cells a terminal gives one code point: none for a combining mark (Mn, Me), a format
// character (Cf) other than the soft hyphen, which terminals show, a Hangul Jamo medial
// vowel or final consonant (U+1160 to U+11FF, drawn into the initial consonant's cell) and
// a control character (which a table never holds: the card refuses them); two for an East
// Asian Wide or Fullwidth character; one for everything else.
int cellWidth(char32_t codePoint);

// The cells of a UTF-8 text: the sum over its characters. A byte that is no UTF-8 takes
// one, as the replacement a terminal shows for it.
std::size_t cellWidth(std::string_view utf8);

// The byte length of the longest start of the text that takes at most `cells` cells. No
// character is split, and the zero-width characters behind the last one kept stay with it
// (a combining mark with its base); a wide character that would straddle the limit is
// left out.
std::size_t cutToCells(std::string_view utf8, std::size_t cells);

}  // namespace veskamorlin
