/*
 * Decodes UTF-8 one character at a time and rewrites text so that a terminal shows it instead of
 * acting on it. utf8At is the base: validation and shownText both walk a text by the lengths it
 * returns. shownInAscii is a second pass for terminals without UTF-8, with helpers that measure
 * and cut its result, and localeTakesUtf8 tells from the environment's locale names whether UTF-8
 * is taken.
 */
#include "cp437/ShownText.h"

#include <algorithm>
#include <cstdint>

#include "cp437/Cp437.h"

namespace veskamorlin {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendByteEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xf];
}

void appendCharacterEscape(std::string& out, char32_t codePoint) {
  out += "\\u";
  // Four digits suffice because the characters escaped this way end at U+2069; 0x202E gives 2, 0,
  // 2, E.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(codePoint >> shift) & 0xf];
}

bool isAsciiControl(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::optional<Utf8Character> utf8At(std::string_view text, std::size_t at) {
  // The caller must keep `at` below text.size(); only the continuation bytes are checked against
  // the end.
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return Utf8Character{lead, 1};
  const std::optional<Utf8Lead> begun = utf8Lead(lead);
  if (!begun) return std::nullopt;
  const std::size_t length = std::size_t{1} + begun->continuationBytes;
  char32_t codePoint = begun->bits;
  const char32_t smallest = begun->smallest;
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if ((byte & 0xc0) != 0x80) return std::nullopt;
    // Each continuation byte adds six low bits: for C3 9D the lead holds 3, and (3 << 6) | 0x1D is
    // 0xDD.
    codePoint = (codePoint << 6) | (byte & 0x3fu);
  }
  // These forms pass the bit checks above: E0 80 AF decodes to 0x2F, below the 0x800 that three
  // bytes must reach.
  if (codePoint < smallest || codePoint > 0x10ffff ||
      (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
    return std::nullopt;
  }
  return Utf8Character{codePoint, length};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = utf8At(text, at);
    if (!character) return false;
    at += character->length;
  }
  return true;
}

bool isControlCharacter(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
}

bool isBidiControl(char32_t codePoint) {
  return codePoint == 0x061c                            // the Arabic letter mark
         || codePoint == 0x200e || codePoint == 0x200f  // the left-to-right and right-to-left marks
         || (codePoint >= 0x202a && codePoint <= 0x202e)   // embeddings, overrides, their end
         || (codePoint >= 0x2066 && codePoint <= 0x2069);  // isolates and their end
}

std::string shownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Character> character = utf8At(text, at);
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (!character || (character->length == 1 && isAsciiControl(byte))) {
      appendByteEscape(out, byte);
      // Only one byte is passed over, so a good character right behind a broken one still shows:
      // C3 41 becomes \xC3 and then A.
      ++at;
    } else if (isControlCharacter(character->codePoint) || isBidiControl(character->codePoint)) {
      appendCharacterEscape(out, character->codePoint);
      at += character->length;
    } else {
      out.append(text.substr(at, character->length));
      at += character->length;
    }
  }
  return out;
}

std::string shownInAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80) {
      appendByteEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
constexpr std::size_t kByteEscape = 4;  // "\xC3"
}  // namespace

std::size_t shownInAsciiLength(std::string_view text) {
  std::size_t length = text.size();
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) >= 0x80) length += kByteEscape - 1;
  }
  return length;
}

std::size_t cutShownInAscii(std::string_view shown, std::size_t room) {
  const std::size_t kept = std::min(room, shown.size());
  // Finds the last escape that begins before the cut. For ab\xC3 and room 4 it begins at 2 and
  // would end at 6, so the cut falls back to 2; with room 6 it fits whole.
  const std::size_t escape = shown.rfind("\\x", kept > 0 ? kept - 1 : 0);
  return escape != std::string_view::npos && escape + kByteEscape > kept ? escape : kept;
}

bool localeTakesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      // The first name that is set decides alone: with "C" in lcAll, a UTF-8 name in lang is not
      // looked at.
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  // language_territory.codeset@modifier; the codeset is compared as the C library does,
  // without case and without what is not a letter or a digit ("UTF-8", "utf8").
  const std::string_view locale(name);
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  // In "de_DE.UTF-8@euro" the dot is at 5 and the @ at 11, which leaves 5 characters. Without an
  // @, find gives npos and substr stops at the end of the name.
  const std::string_view codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  std::string normalised;
  for (const char c : codeset) {
    if (c >= 'A' && c <= 'Z') {
      normalised += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      normalised += c;
    }
  }
  return normalised == "utf8";
}

}  // namespace veskamorlin
