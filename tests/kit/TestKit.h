#pragma once

// What the tests, the fuzz targets and the benchmarks share: a clock that moves only when
// told, and the ways keys, bytes and UTF-8 are shown or read back. No GoogleTest here, so
// the fuzzers and the bench can use it as well.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/Devices.h"
#include "console/Key.h"

namespace veskamorlin::test {

// Time that moves only when a wait lets it.
class FakeClock final : public Clock {
 public:
  Nanoseconds now() override { return now_; }
  void sleepUntil(Nanoseconds when) override {
    if (when > now_) now_ = when;
  }
  void advanceTo(Nanoseconds when) { sleepUntil(when); }

 private:
  Nanoseconds now_{0};
};

// A 64-bit FNV-1a digest of values' bits, taken by arithmetic rather than from memory,
// so that it comes out the same on every byte order.
class Digest {
 public:
  // The low `bytes` bytes of `bits`, lowest first.
  void add(std::uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) value_ = (value_ ^ ((bits >> (8 * i)) & 0xFF)) * kPrime;
  }
  std::uint64_t value() const { return value_; }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3;
  std::uint64_t value_ = 0xcbf29ce484222325;
};

inline std::string describe(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Character:
      return "character " + std::to_string(key.code);
    case Key::Kind::Extended:
      return "extended " + std::to_string(key.code);
    case Key::Kind::Break:
      return "ctrl+break";
    case Key::Kind::StreamLineFeed:
      return "stream line feed";
    case Key::Kind::Unknown:
      break;
  }
  return "unknown key";
}

inline std::string describeKeys(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& key : keys) {
    if (!out.empty()) out += ", ";
    out += describe(key);
  }
  return "[" + out + "]";
}

// Bytes as two hexadecimal digits each, a blank after each: "e9 74 ".
inline std::string hexBytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
    out += ' ';
  }
  return out;
}

// Bytes as a C string literal, so that blanks and control codes show: "\e[2J\r\n".
inline std::string shownBytes(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte == 0x1B) {
      out += "\\e";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// UTF-8 as code points; a sequence cut short at the end takes what is there.
inline std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1Fu
                    : length == 3 ? lead & 0x0Fu
                                  : lead & 0x07u;
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
      code =
          (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    }
    out.push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// A whole file, or nothing where it cannot be read.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A golden screen of tests/fixtures: 25 lines of characters (UTF-8), then 25 of
// attributes (two hex digits a cell). Lines the file lacks read as empty.
struct FixtureLayers {
  bool found = false;
  std::size_t lines = 0;  // as many as the file has
  std::vector<std::string> characters;
  std::vector<std::string> attributes;
};

inline FixtureLayers readFixture(const std::string& path) {
  constexpr std::size_t kRows = 25;
  FixtureLayers layers;
  const std::optional<std::string> text = readFile(path);
  layers.found = text.has_value();
  std::vector<std::string> all = splitLines(text.value_or(""));
  layers.lines = all.size();
  all.resize(2 * kRows);
  layers.characters.assign(all.begin(), all.begin() + kRows);
  layers.attributes.assign(all.begin() + kRows, all.end());
  return layers;
}

}  // namespace veskamorlin::test
