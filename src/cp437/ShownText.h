#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veskamorlin {

// The code point of the UTF-8 character at `at`, and its length; none where the bytes
// there are no UTF-8 (a stray or missing continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF).
struct Utf8Character {
  char32_t codePoint;
  std::size_t length;
};
std::optional<Utf8Character> utf8At(std::string_view text, std::size_t at);
bool isValidUtf8(std::string_view text);

// A character that a terminal takes as a command: C0, DEL and C1.
bool isControlCharacter(char32_t codePoint);
// A character that, unseen, reorders the text around it on a terminal that lays out
// right-to-left text: the embeddings, overrides and isolates, their ends, and the three
// direction marks.
bool isBidiControl(char32_t codePoint);

// Outside text (a file's name, an argument, a card's field) as a message or a table
// shows it on a terminal that takes UTF-8: nothing in it can act on the terminal or
// reorder what is shown. A control byte or a byte that is no UTF-8 (a lone 0x9D is a C1
// control to an 8-bit terminal) is spelt out as \xNN, a control or bidirectional
// character encoded in UTF-8 as \uNNNN; every other character shows as it is.
std::string shownText(std::string_view text);

// Text that shownText made, or the program's own text around it, for a terminal whose
// character set is not UTF-8, which may take a byte of a UTF-8 character for a C1
// control (the 0x9D of "Ý" opens an operating system command): every byte beyond ASCII
// spelt out as \xNN as well. Line ends and other ASCII pass as they are.
std::string shownInAscii(std::string_view text);
// How long shownInAscii's text of `text` is, without making it.
std::size_t shownInAsciiLength(std::string_view text);
// The longest start of shownInAscii's text `shown` of at most `room` characters that
// cuts no spelt-out byte in two.
std::size_t cutShownInAscii(std::string_view shown, std::size_t room);

// Whether the locale that the environment names for characters (the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty) has UTF-8 for its character set; each may
// be null. No locale at all is the C locale, of ASCII.
bool localeTakesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace veskamorlin
