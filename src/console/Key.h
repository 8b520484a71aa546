#pragma once

#include <cstdint>

namespace veskamorlin {

// One key press as the PC keyboard reports it: a key that produces a character code
// 1 to 255, a key without a character (identified by its extended code), Ctrl+Break,
// or a key that the console does not know. Redirected input adds its line feeds.
struct Key {
  enum class Kind : std::uint8_t { Character, Extended, Break, Unknown, StreamLineFeed };

  Kind kind = Kind::Unknown;
  std::uint8_t code = 0;

  static constexpr Key character(std::uint8_t code) { return {Kind::Character, code}; }
  static constexpr Key extended(std::uint8_t code) { return {Kind::Extended, code}; }
  static constexpr Key ctrlBreak() { return {Kind::Break, 0}; }
  static constexpr Key unknown() { return {Kind::Unknown, 0}; }
  // Byte 10 of redirected input: polled, it is character 10; an answer skips it, since a
  // stream's lines end with byte 13 alone (from the keyboard, 10 is Ctrl+J).
  static constexpr Key streamLineFeed() { return {Kind::StreamLineFeed, 10}; }

  // The key that a byte of redirected input stands for: the key producing that character
  // code; 0, which no key produces, is unknown.
  static constexpr Key fromStreamByte(std::uint8_t byte) {
    if (byte == 0) return unknown();
    return byte == 10 ? streamLineFeed() : character(byte);
  }

  bool isCharacter(std::uint8_t c) const { return kind == Kind::Character && code == c; }
  bool isExtended(std::uint8_t c) const { return kind == Kind::Extended && code == c; }
  bool operator==(const Key&) const = default;
};

// Ctrl+C's character, which stops the run as Ctrl+Break does.
constexpr std::uint8_t kCtrlC = 3;

// Character 253 is no key to the console: polling it gives nothing and an answer
// ignores it.
constexpr std::uint8_t kIgnoredCharacter = 253;

// The extended codes of the keys without a character.
namespace extended_code {
constexpr std::uint8_t kCtrl2 = 3;
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kAltQ = 16;  // Alt+Q to Alt+P: 16 to 25
constexpr std::uint8_t kAltP = 25;
constexpr std::uint8_t kAltA = 30;  // Alt+A to Alt+L: 30 to 38
constexpr std::uint8_t kAltL = 38;
constexpr std::uint8_t kAltZ = 44;  // Alt+Z to Alt+M: 44 to 50
constexpr std::uint8_t kAltM = 50;
constexpr std::uint8_t kF1 = 59;  // F1 to F10: 59 to 68
constexpr std::uint8_t kF10 = 68;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kShiftF1 = 84;  // Shift+F1..F10 84-93, Ctrl+ 94-103, Alt+ 104-113
constexpr std::uint8_t kCtrlF1 = 94;
constexpr std::uint8_t kAltF1 = 104;
constexpr std::uint8_t kAltF10 = 113;
constexpr std::uint8_t kCtrlPrtSc = 114;
constexpr std::uint8_t kCtrlLeft = 115;
constexpr std::uint8_t kCtrlRight = 116;
constexpr std::uint8_t kCtrlEnd = 117;
constexpr std::uint8_t kCtrlPgDn = 118;
constexpr std::uint8_t kCtrlHome = 119;
constexpr std::uint8_t kAlt1 = 120;  // Alt+1 to Alt+9: 120 to 128, Alt+0 129
constexpr std::uint8_t kAlt0 = 129;
constexpr std::uint8_t kAltMinus = 130;
constexpr std::uint8_t kAltEquals = 131;
constexpr std::uint8_t kCtrlPgUp = 132;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
constexpr std::uint8_t kShiftF11 = 135;  // Shift, Ctrl, Alt with F11/F12: 135 to 140
constexpr std::uint8_t kShiftF12 = 136;
constexpr std::uint8_t kCtrlF11 = 137;
constexpr std::uint8_t kCtrlF12 = 138;
constexpr std::uint8_t kAltF11 = 139;
constexpr std::uint8_t kAltF12 = 140;
}  // namespace extended_code

}  // namespace veskamorlin
