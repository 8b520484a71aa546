#include "protocol/KeyDecoder.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "cp437/Cp437.h"

namespace veskamorlin {
namespace {

namespace xc = extended_code;

constexpr std::uint8_t kEscByte = 0x1b;
constexpr std::uint8_t kBackspaceCode = 8;
constexpr std::uint8_t kDelByte = 127;
constexpr std::uint8_t kCtrlCByte = 3;
constexpr std::uint8_t kEnterCode = 13;
constexpr std::uint8_t kTabCode = 9;
constexpr std::uint8_t kBelByte = 7;
constexpr Key kEscKey = Key::character(27);
// The C1 controls that introduce what terminals answer, and the string terminator.
constexpr char32_t kDcsCode = 0x90;
constexpr char32_t kCsiCode = 0x9b;
constexpr char32_t kStCode = 0x9c;
constexpr char32_t kOscCode = 0x9d;
constexpr char32_t kApcCode = 0x9f;

// DCS, CSI, OSC and APC as one control each.
bool isC1Introducer(char32_t code) {
  return code == kDcsCode || code == kCsiCode || code == kOscCode || code == kApcCode;
}
// The byte after ESC that introduces a string: DCS, OSC, APC.
bool isStringIntroducer(std::uint8_t byte) {
  return byte == 'P' || byte == ']' || byte == '_';
}

// Modifier bits: a modifier parameter minus one. Bits 8 to 32 are Super, Hyper and Meta
// (kitty, xterm's Meta); 64 and 128 are kitty's Caps Lock and Num Lock, which change no key.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kOtherModifiers = 8 | 16 | 32;
constexpr unsigned kLockStates = 64 | 128;

// Parameter values beyond any Unicode character or key number saturate here.
constexpr unsigned kParameterCeiling = 0x110000;
// kitty's event type for a key being released.
constexpr unsigned kReleaseEvent = 3;

bool isParameterOrIntermediate(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3f;
}
bool isFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

// The byte after ESC P, ESC ] or ESC _ begins a string as every answer's does: "1$r",
// ">|", "11;rgb:"; xterm's reports of the window's title and icon label "l" and "L";
// kitty's graphics answers the letter of its protocol.
bool beginsString(std::uint8_t introducer, std::uint8_t byte) {
  if (isParameterOrIntermediate(byte)) return true;
  if (introducer == ']') return byte == 'l' || byte == 'L';
  return introducer == '_' && byte > 0x20 && byte < kDelByte;
}

enum class NamedKey : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  Centre,  // the keypad's 5 without Num Lock
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

NamedKey functionKey(int number) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + number - 1);
}

// The PC's codes for the named keys, plain and with Shift, Ctrl or Alt; 0 where the PC
// gives a code the console never uses (Ctrl+Up, Alt+Left, ...): an unknown key here.
// Shift with a cursor key gives the PC the key's own code.
struct PcKeyCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

constexpr PcKeyCodes functionKeyCodes(int index) {  // F1 to F10 are numbered in a row
  return {static_cast<std::uint8_t>(xc::kF1 + index),
          static_cast<std::uint8_t>(xc::kShiftF1 + index),
          static_cast<std::uint8_t>(xc::kCtrlF1 + index),
          static_cast<std::uint8_t>(xc::kAltF1 + index)};
}

constexpr PcKeyCodes kPcKeyCodes[] = {
    {xc::kUp, xc::kUp, 0, 0},                              // Up
    {xc::kDown, xc::kDown, 0, 0},                          // Down
    {xc::kLeft, xc::kLeft, xc::kCtrlLeft, 0},              // Left
    {xc::kRight, xc::kRight, xc::kCtrlRight, 0},           // Right
    {xc::kHome, xc::kHome, xc::kCtrlHome, 0},              // Home
    {xc::kEnd, xc::kEnd, xc::kCtrlEnd, 0},                 // End
    {xc::kPgUp, xc::kPgUp, xc::kCtrlPgUp, 0},              // PgUp
    {xc::kPgDn, xc::kPgDn, xc::kCtrlPgDn, 0},              // PgDn
    {xc::kIns, xc::kIns, 0, 0},                            // Ins
    {xc::kDel, xc::kDel, 0, 0},                            // Del
    {0, 0, 0, 0},                                          // Centre
    functionKeyCodes(0),                                   // F1
    functionKeyCodes(1),                                   // F2
    functionKeyCodes(2),                                   // F3
    functionKeyCodes(3),                                   // F4
    functionKeyCodes(4),                                   // F5
    functionKeyCodes(5),                                   // F6
    functionKeyCodes(6),                                   // F7
    functionKeyCodes(7),                                   // F8
    functionKeyCodes(8),                                   // F9
    functionKeyCodes(9),                                   // F10
    {xc::kF11, xc::kShiftF11, xc::kCtrlF11, xc::kAltF11},  // F11
    {xc::kF12, xc::kShiftF12, xc::kCtrlF12, xc::kAltF12},  // F12
};
static_assert(std::size(kPcKeyCodes) == static_cast<std::size_t>(NamedKey::F12) + 1,
              "a row for every named key");

// The PC key for a cursor, editing or function key with the modifiers held. The PC
// reports only the first of Alt, Ctrl and Shift that is held.
Key namedKeyWith(NamedKey key, unsigned modifiers) {
  if ((modifiers & kOtherModifiers) != 0) return Key::unknown();
  const PcKeyCodes& codes = kPcKeyCodes[static_cast<std::size_t>(key)];
  const std::uint8_t code = (modifiers & kAlt)     ? codes.alt
                            : (modifiers & kCtrl)  ? codes.ctrl
                            : (modifiers & kShift) ? codes.shift
                                                   : codes.plain;
  return code == 0 ? Key::unknown() : Key::extended(code);
}

// The extended code of Alt with a letter, a digit, "-" or "=": the PC numbers the
// letters by their place on the keyboard's rows.
std::optional<std::uint8_t> altCode(unsigned character) {
  if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
  struct Row {
    std::string_view letters;
    std::uint8_t first;
  };
  constexpr Row kRows[] = {
      {"qwertyuiop", xc::kAltQ}, {"asdfghjkl", xc::kAltA}, {"zxcvbnm", xc::kAltZ}};
  if (character >= 'a' && character <= 'z') {
    for (const Row& row : kRows) {
      const auto at = row.letters.find(static_cast<char>(character));
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first + at);
    }
  }
  if (character >= '1' && character <= '9') {
    return static_cast<std::uint8_t>(xc::kAlt1 + (character - '1'));
  }
  if (character == '0') return xc::kAlt0;
  if (character == '-') return xc::kAltMinus;
  if (character == '=') return xc::kAltEquals;
  return std::nullopt;
}

// A control byte as the PC key that produces its code. Terminals send 127 for Backspace
// and mostly 8 for Ctrl+Backspace; both are the PC's Backspace (8), so the PC's
// Ctrl+Backspace, which types character 127, has no key of its own here.
Key controlByteKey(std::uint8_t byte) {
  if (byte == 0) return Key::extended(xc::kCtrl2);  // Ctrl+Space, Ctrl+@
  if (byte == kDelByte) return Key::character(kBackspaceCode);
  return Key::character(byte);
}

// A character beyond ASCII, if code page 437 has it. The glyphs of codes 1 to 31 are not
// typed: they would act as Enter, Esc and the other control keys.
std::optional<Key> nonAsciiCharacter(char32_t character) {
  const std::optional<std::uint8_t> code = unicodeToCp437(character);
  if (!code || *code < kDelByte) return std::nullopt;
  return Key::character(*code);
}

// Ctrl with a key reported by its character (kitty, libvterm, xterm's modifyOtherKeys):
// the keys that the PC gives a code with Ctrl, besides the letters.
struct CtrlCharacter {
  unsigned character;
  Key key;
};
constexpr CtrlCharacter kCtrlCharacters[] = {
    {' ', Key::extended(xc::kCtrl2)},
    {'@', Key::extended(xc::kCtrl2)},
    {'2', Key::extended(xc::kCtrl2)},
    {'[', Key::character(27)},
    {'\\', Key::character(28)},
    {']', Key::character(29)},
    {'^', Key::character(30)},
    {'6', Key::character(30)},
    {'_', Key::character(31)},
    {'-', Key::character(31)},
    {kEnterCode, Key::character(10)},  // Ctrl+Enter
    // Ctrl+Backspace, where the terminal tells it apart.
    {kDelByte, Key::character(kDelByte)},
};

Key ctrlCharacterKey(unsigned character) {
  if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')) {
    return Key::character(static_cast<std::uint8_t>(character & 0x1f));
  }
  for (const CtrlCharacter& row : kCtrlCharacters) {
    if (row.character == character) return row.key;
  }
  return Key::unknown();
}

// A key reported by its character and modifiers.
std::optional<Key> characterKeyWith(unsigned character, unsigned modifiers) {
  if ((modifiers & kOtherModifiers) != 0) return Key::unknown();
  const bool alt = (modifiers & kAlt) != 0;
  const bool ctrl = (modifiers & kCtrl) != 0;
  if (alt && ctrl) return Key::unknown();
  if (alt) {
    const std::optional<std::uint8_t> code = altCode(character);
    return code ? Key::extended(*code) : Key::unknown();
  }
  if (ctrl) return ctrlCharacterKey(character);
  if (character == kTabCode && (modifiers & kShift)) return Key::extended(xc::kShiftTab);
  if (character < 0x20 || character == kDelByte) {
    return controlByteKey(static_cast<std::uint8_t>(character));
  }
  if (character < 0x80) {
    if ((modifiers & kShift) && character >= 'a' && character <= 'z') character -= 'a' - 'A';
    return Key::character(static_cast<std::uint8_t>(character));
  }
  return nonAsciiCharacter(static_cast<char32_t>(character));
}

unsigned modifiersOf(unsigned parameter) {
  return parameter <= 1 ? 0 : (parameter - 1) & ~kLockStates;
}

// The numbers of a control sequence's parameters: "1;5" or kitty's "97;5:3" (sub-
// parameters after a colon; only the modifier's second, the event type, matters).
struct Parameters {
  static constexpr std::size_t kKept = 3;
  std::array<unsigned, kKept> value{};  // 0 where a parameter is missing
  std::size_t count = 0;
  unsigned eventType = 0;
  bool privateMarker = false;  // "<", "=", ">" or "?": reports, never keys
  bool intermediate = false;   // a byte 0x20 to 0x2F: not a key either

  unsigned modifierParameter() const { return count >= 2 ? value[1] : 0; }
  // SS3 and cursor keys also come with the modifier as the only parameter ("ESC O 5 D").
  unsigned trailingModifierParameter() const { return count == 1 ? value[0] : value[1]; }
};

Parameters parseParameters(std::span<const std::uint8_t> bytes) {
  Parameters parsed;
  if (bytes.empty()) return parsed;
  parsed.count = 1;
  std::size_t index = 0;
  std::size_t sub = 0;
  for (const std::uint8_t byte : bytes) {
    if (byte >= '0' && byte <= '9') {
      const unsigned digit = byte - '0';
      if (index < Parameters::kKept && sub == 0) {
        parsed.value[index] = std::min(parsed.value[index] * 10 + digit, kParameterCeiling);
      } else if (index == 1 && sub == 1) {
        parsed.eventType = std::min(parsed.eventType * 10 + digit, kParameterCeiling);
      }
    } else if (byte == ';') {
      ++index;
      sub = 0;
      ++parsed.count;
    } else if (byte == ':') {
      ++sub;
    } else if (byte >= 0x3c) {
      parsed.privateMarker = true;
    } else {
      parsed.intermediate = true;
    }
  }
  return parsed;
}

// The number keys of the VT220 form "ESC [ n ~": a run of numbers for a run of keys,
// with a modifier the number itself stands for. The Linux console and rxvt send Shift+F1
// to Shift+F10 as F11 to F20; Shift+F1 and Shift+F2 are then F11 and F12 themselves, the
// others have numbers of their own. Numbers of no key (and the bracketed paste markers
// 200 and 201) are in no row.
struct NumberedKeys {
  unsigned first;
  unsigned last;
  NamedKey firstKey;
  unsigned impliedModifiers = 0;
};
constexpr NumberedKeys kNumberedKeys[] = {
    {1, 1, NamedKey::Home},         {2, 2, NamedKey::Ins},          {3, 3, NamedKey::Del},
    {4, 4, NamedKey::End},          {5, 5, NamedKey::PgUp},         {6, 6, NamedKey::PgDn},
    {7, 7, NamedKey::Home},         {8, 8, NamedKey::End},          {11, 15, NamedKey::F1},
    {17, 21, NamedKey::F6},         {23, 23, NamedKey::F11},        {24, 24, NamedKey::F12},
    {25, 26, NamedKey::F3, kShift}, {28, 29, NamedKey::F5, kShift}, {31, 34, NamedKey::F7, kShift},
};

std::optional<Key> numberedKeyWith(unsigned number, unsigned modifiers) {
  for (const NumberedKeys& row : kNumberedKeys) {
    if (number < row.first || number > row.last) continue;
    // Runs of more than one number are function keys, which are numbered in a row.
    const auto key =
        static_cast<NamedKey>(static_cast<unsigned>(row.firstKey) + number - row.first);
    return namedKeyWith(key, modifiers | row.impliedModifiers);
  }
  return std::nullopt;
}

// The keys of a final byte, and the final bytes of a row of keys.
struct FinalByte {
  std::uint8_t finalByte;
  NamedKey key;
};

std::optional<NamedKey> keyOfFinal(std::span<const FinalByte> rows, std::uint8_t finalByte) {
  for (const FinalByte& row : rows) {
    if (row.finalByte == finalByte) return row.key;
  }
  return std::nullopt;
}

// Cursor keys and F1 to F4 after ESC [ or ESC O; the keypad's 5 is E in xterm, G on the
// Linux console.
constexpr FinalByte kCursorFinals[] = {
    {'A', NamedKey::Up},   {'B', NamedKey::Down}, {'C', NamedKey::Right},  {'D', NamedKey::Left},
    {'H', NamedKey::Home}, {'F', NamedKey::End},  {'E', NamedKey::Centre}, {'G', NamedKey::Centre},
    {'P', NamedKey::F1},   {'Q', NamedKey::F2},   {'R', NamedKey::F3},     {'S', NamedKey::F4},
};

std::optional<NamedKey> cursorFinal(std::uint8_t finalByte) {
  return keyOfFinal(kCursorFinals, finalByte);
}

// rxvt's lower-case arrows: Shift with ESC [, Ctrl with ESC O.
constexpr FinalByte kRxvtArrowFinals[] = {
    {'a', NamedKey::Up}, {'b', NamedKey::Down}, {'c', NamedKey::Right}, {'d', NamedKey::Left}};

std::optional<NamedKey> rxvtArrowFinal(std::uint8_t finalByte) {
  return keyOfFinal(kRxvtArrowFinals, finalByte);
}

// The keys of a control sequence by its final byte, besides the cursor keys: the decode
// gets the sequence's parameters and the modifiers held, those that the final byte
// itself stands for included.
struct SequenceFinal {
  std::uint8_t finalByte;
  unsigned impliedModifiers;
  std::optional<Key> (*decode)(const Parameters&, unsigned modifiers);
};

std::optional<Key> shiftTabKey(const Parameters&, unsigned modifiers) {
  return (modifiers & ~kShift) == 0 ? Key::extended(xc::kShiftTab) : Key::unknown();
}

std::optional<Key> numberedKey(const Parameters& parameters, unsigned modifiers) {
  return numberedKeyWith(parameters.value[0], modifiers);
}

std::optional<Key> numberedOrOtherKey(const Parameters& parameters, unsigned modifiers) {
  // xterm's modifyOtherKeys: ESC [ 27 ; modifier ; character ~
  if (parameters.value[0] == 27 && parameters.count >= 3) {
    return characterKeyWith(parameters.value[2], modifiers);
  }
  return numberedKey(parameters, modifiers);
}

// kitty's numbers for the keys that have no character, where the PC has the key: the
// keypad's digits and signs as the characters they type and its Enter as Enter (Num Lock
// decides which of the keypad's numbers kitty sends, so its state bit is not looked at),
// the keypad's cursor and editing keys as those keys, Ctrl+Pause as Ctrl+Break, and Ctrl
// with Scroll Lock too, as the PC's keyboard takes it. The rest (the lock keys, the
// modifiers alone, the media keys, F13 and beyond, Menu) make no key on the PC: nothing.
constexpr unsigned kKittyFirstFunctional = 57344;
constexpr unsigned kKittyLastFunctional = 63743;  // the end of the private use area
constexpr unsigned kKittyScrollLock = 57359;
constexpr unsigned kKittyPrintScreen = 57361;
constexpr unsigned kKittyPause = 57362;
constexpr unsigned kKittyKeypad0 = 57399;
constexpr unsigned kKittyKeypadLeft = 57417;
constexpr unsigned kKittyKeypadBegin = 57427;
// KP_0 to KP_SEPARATOR: the characters as the application keypad's.
constexpr std::string_view kKittyKeypadCharacters = "0123456789./*-+\r=,";
constexpr NamedKey kKittyKeypadKeys[] = {
    NamedKey::Left, NamedKey::Right, NamedKey::Up,     NamedKey::Down,
    NamedKey::PgUp, NamedKey::PgDn,  NamedKey::Home,   NamedKey::End,
    NamedKey::Ins,  NamedKey::Del,   NamedKey::Centre,
};
static_assert(std::size(kKittyKeypadKeys) == kKittyKeypadBegin - kKittyKeypadLeft + 1,
              "a key for every number from KP_LEFT to KP_BEGIN");

std::optional<Key> kittyFunctionalKey(unsigned number, unsigned modifiers) {
  if (number >= kKittyKeypad0 && number - kKittyKeypad0 < kKittyKeypadCharacters.size()) {
    return characterKeyWith(
        static_cast<unsigned char>(kKittyKeypadCharacters[number - kKittyKeypad0]), modifiers);
  }
  if (number >= kKittyKeypadLeft && number <= kKittyKeypadBegin) {
    return namedKeyWith(kKittyKeypadKeys[number - kKittyKeypadLeft], modifiers);
  }
  if (number == kKittyPause || number == kKittyScrollLock) {
    if ((modifiers & kCtrl) != 0) return Key::ctrlBreak();
    return std::nullopt;
  }
  if (number == kKittyPrintScreen && modifiers == kCtrl) return Key::extended(xc::kCtrlPrtSc);
  return std::nullopt;
}

std::optional<Key> characterKey(const Parameters& parameters, unsigned modifiers) {
  const unsigned number = parameters.value[0];
  if (number >= kKittyFirstFunctional && number <= kKittyLastFunctional) {
    return kittyFunctionalKey(number, modifiers);
  }
  return characterKeyWith(number, modifiers);
}

constexpr SequenceFinal kSequenceFinals[] = {
    {'Z', 0, shiftTabKey},
    {'~', 0, numberedOrOtherKey},
    {'^', kCtrl, numberedKey},           // rxvt: Ctrl
    {'$', kShift, numberedKey},          // rxvt: Shift
    {'@', kCtrl | kShift, numberedKey},  // rxvt: Ctrl+Shift
    {'u', 0, characterKey},              // ESC [ character ; modifier u (kitty, libvterm)
};

// The keypad's keys after ESC O in application keypad mode: Enter, "=", "*" to "9".
struct KeypadFinal {
  std::uint8_t finalByte;
  char character;
};
constexpr KeypadFinal kKeypadFinals[] = {
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
    {'n', '.'},  {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},  {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

std::optional<char> keypadFinal(std::uint8_t finalByte) {
  for (const KeypadFinal& row : kKeypadFinals) {
    if (row.finalByte == finalByte) return row.character;
  }
  return std::nullopt;
}

// ESC [ ... final: focus reports and every sequence of no row are no key.
std::optional<Key> controlSequenceKey(const Parameters& parameters, std::uint8_t finalByte,
                                      unsigned alt) {
  if (parameters.privateMarker || parameters.intermediate) return std::nullopt;  // mouse, replies
  if (parameters.eventType == kReleaseEvent) return std::nullopt;
  if (const std::optional<NamedKey> named = cursorFinal(finalByte)) {
    return namedKeyWith(*named, modifiersOf(parameters.trailingModifierParameter()) | alt);
  }
  if (const std::optional<NamedKey> arrow = rxvtArrowFinal(finalByte)) {
    return namedKeyWith(*arrow, kShift | alt);
  }
  for (const SequenceFinal& row : kSequenceFinals) {
    if (row.finalByte != finalByte) continue;
    return row.decode(parameters,
                      modifiersOf(parameters.modifierParameter()) | alt | row.impliedModifiers);
  }
  return std::nullopt;
}

std::optional<Key> singleShiftKey(const Parameters& parameters, std::uint8_t finalByte,
                                  unsigned alt) {
  const unsigned modifiers = modifiersOf(parameters.trailingModifierParameter()) | alt;
  if (const std::optional<NamedKey> named = cursorFinal(finalByte)) {
    return namedKeyWith(*named, modifiers);
  }
  if (const std::optional<NamedKey> arrow = rxvtArrowFinal(finalByte)) {
    return namedKeyWith(*arrow, modifiers | kCtrl);
  }
  if (const std::optional<char> character = keypadFinal(finalByte)) {
    return characterKeyWith(static_cast<unsigned char>(*character), modifiers);
  }
  return std::nullopt;
}

// The keys of a terminal's own description by their capability names: the plain keys,
// F1 to F12, the shifted forms (kLFT, kDC, ...) and the extended names whose digit is
// the modifier parameter (kDC5 is Ctrl+Del, as in ESC [ 3 ; 5 ~). kri and kind are the
// scroll keys, Shift+Up and Shift+Down only by a convention that rxvt's and Eterm's
// entries turn round; the PC reports those as Up and Down, as built in. kf13 and beyond are
// not taken: that they are F1 to F12 with Shift, Ctrl or Alt is a convention of xterm's
// entries, and the VT220 family's (linux, rxvt, putty, vt220) name by kf13 to kf20 the
// keys that those terminals send for Shift+F3 to Shift+F10; the built-in forms have both.
// kb2, the keypad's centre, has no PC code.
struct DescribedName {
  std::string name;
  NamedKey key;
  unsigned modifiers;
};

const std::vector<DescribedName>& describedNames() {
  static const std::vector<DescribedName> names = [] {
    std::vector<DescribedName> all = {
        {"kcuu1", NamedKey::Up, 0},    {"kcud1", NamedKey::Down, 0}, {"kcub1", NamedKey::Left, 0},
        {"kcuf1", NamedKey::Right, 0}, {"khome", NamedKey::Home, 0}, {"kend", NamedKey::End, 0},
        {"kpp", NamedKey::PgUp, 0},    {"knp", NamedKey::PgDn, 0},   {"kich1", NamedKey::Ins, 0},
        {"kdch1", NamedKey::Del, 0},
    };
    for (int number = 1; number <= 12; ++number) {
      all.push_back({"kf" + std::to_string(number), functionKey(number), 0});
    }
    const std::pair<std::string_view, NamedKey> kExtended[] = {
        {"UP", NamedKey::Up},     {"DN", NamedKey::Down},  {"LFT", NamedKey::Left},
        {"RIT", NamedKey::Right}, {"HOM", NamedKey::Home}, {"END", NamedKey::End},
        {"PRV", NamedKey::PgUp},  {"NXT", NamedKey::PgDn}, {"IC", NamedKey::Ins},
        {"DC", NamedKey::Del},
    };
    for (const auto& [base, key] : kExtended) {
      all.push_back({"k" + std::string(base), key, kShift});
      for (unsigned parameter = 2; parameter <= 8; ++parameter) {
        all.push_back({"k" + std::string(base) + std::to_string(parameter), key, parameter - 1});
      }
    }
    return all;
  }();
  return names;
}

}  // namespace

std::vector<Key> KeyDecoder::feed(std::uint8_t byte) {
  std::vector<Key> keys;
  step(byte, keys);
  return keys;
}

std::vector<Key> KeyDecoder::elapsed(std::chrono::milliseconds sinceLastByte) {
  std::vector<Key> keys;
  if (sinceLastByte >= kEscapeTimeout) finishPending(keys);
  return keys;
}

bool KeyDecoder::pending() const {
  return state_ != State::Ground;
}

void KeyDecoder::step(std::uint8_t byte, std::vector<Key>& keys) {
  switch (state_) {
    case State::Ground:
      ground(byte, keys);
      return;
    case State::Utf8:
      utf8(byte, keys);
      return;
    case State::Escape:
      escape(byte, keys);
      return;
    case State::Csi:
      controlSequence(byte, keys);
      return;
    case State::LinuxFunctionKey:
      linuxFunctionKey(byte, keys);
      return;
    case State::Ss3:
      singleShift(byte, keys);
      return;
    case State::MouseReport:
      if (--mouseBytesLeft_ == 0) backToGround();
      return;
    case State::Discard:
      discard(byte, keys);
      return;
    case State::StringIntroducer:
      stringIntroducer(byte, keys);
      return;
    case State::ControlString:
      controlString(byte, keys);
      return;
    case State::ControlStringEscape:
      controlStringEscape(byte, keys);
      return;
  }
}

void KeyDecoder::backToGround() {
  state_ = State::Ground;
  altPrefix_ = false;
  altCharacter_ = false;
  eightBitCsi_ = false;
  introducer_ = 0;
  parameterLength_ = 0;
  continuationBytesLeft_ = 0;
  mouseBytesLeft_ = 0;
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<Key>& keys) {
  if (byte == kEscByte) {
    state_ = State::Escape;
    return;
  }
  if (byte < 0x20 || byte == kDelByte) {
    keys.push_back(controlByteKey(byte));
    return;
  }
  if (byte < 0x80) {
    keys.push_back(Key::character(byte));
    return;
  }
  if (byte < 0xa0) {
    c1Control(byte);
    return;
  }
  // A lead byte of UTF-8. Anything else here (a stray continuation byte, bytes that UTF-8
  // never uses) is not a character.
  if (beginUtf8(byte)) state_ = State::Utf8;
}

bool KeyDecoder::beginUtf8(std::uint8_t byte) {
  const std::optional<Utf8Lead> lead = utf8Lead(byte);
  if (!lead) return false;
  codePoint_ = lead->bits;
  continuationBytesLeft_ = lead->continuationBytes;
  smallestCodePoint_ = lead->smallest;
  return true;
}

void KeyDecoder::c1Control(char32_t code) {
  // Terminals send these in their answers, and for keys only where told to; the other C1
  // controls, a lone ST among them, are nothing.
  if (code == kCsiCode) {
    state_ = State::Csi;
    eightBitCsi_ = true;
  } else if (isC1Introducer(code)) {
    state_ = State::ControlString;
  }
}

void KeyDecoder::utf8(std::uint8_t byte, std::vector<Key>& keys) {
  if ((byte & 0xc0) != 0x80) {
    // The character broke off: it is dropped and the byte starts afresh.
    backToGround();
    ground(byte, keys);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3fu);
  if (--continuationBytesLeft_ > 0) return;
  const char32_t character = codePoint_;
  const bool valid = character >= smallestCodePoint_ && character <= 0x10ffff &&
                     !(character >= 0xd800 && character <= 0xdfff);
  const bool withAlt = altCharacter_;
  backToGround();
  if (valid && isC1Introducer(character)) {
    // The introducer in UTF-8, as a terminal that speaks UTF-8 sends 8-bit controls; an
    // ESC before it was the Esc key.
    if (withAlt) keys.push_back(kEscKey);
    c1Control(character);
    return;
  }
  if (withAlt) {
    keys.push_back(Key::unknown());
    return;
  }
  if (!valid) return;
  if (const std::optional<Key> key = nonAsciiCharacter(character)) keys.push_back(*key);
}

void KeyDecoder::escape(std::uint8_t byte, std::vector<Key>& keys) {
  if (byte == '[') {
    state_ = State::Csi;
    return;
  }
  if (byte == 'O') {
    state_ = State::Ss3;
    return;
  }
  if (byte == kEscByte) {
    // ESC ESC may be Alt with a sequence (rxvt's Alt+Left is ESC ESC [ D); a third ESC
    // shows that the first was the Esc key.
    if (altPrefix_) keys.push_back(kEscKey);
    altPrefix_ = true;
    return;
  }
  if (altPrefix_) {
    // ESC ESC then a plain byte: the first ESC was the Esc key, the second starts over.
    keys.push_back(kEscKey);
    altPrefix_ = false;
    escape(byte, keys);
    return;
  }
  if (isStringIntroducer(byte)) {
    state_ = State::StringIntroducer;
    introducer_ = byte;
    return;
  }
  backToGround();
  if (isC1Introducer(byte)) {
    // An 8-bit introducer has no Alt: the ESC before it was the Esc key.
    keys.push_back(kEscKey);
    c1Control(byte);
    return;
  }
  altWith(byte, keys);
}

void KeyDecoder::altWith(std::uint8_t byte, std::vector<Key>& keys) {
  // The Esc key, then the byte's key: where the terminal sends Alt with a key as a
  // sequence of its own, and before Ctrl+C, so that the break is never lost inside a
  // combination.
  if (escapeDistinct_ || byte == kCtrlCByte) {
    keys.push_back(kEscKey);
    ground(byte, keys);
    return;
  }
  if (const std::optional<std::uint8_t> code = altCode(byte)) {
    keys.push_back(Key::extended(*code));
    return;
  }
  // Alt with any other key (Alt+Backspace, Alt+Enter, Alt+Tab, Alt+",", Alt+é) is one key
  // that the PC keyboard has no code for; read as Esc and that key it would erase the
  // answer. A character beyond ASCII is consumed whole first.
  if (byte >= 0x80) {
    ground(byte, keys);
    if (state_ == State::Utf8) {
      altCharacter_ = true;
      return;
    }
  }
  keys.push_back(Key::unknown());
}

void KeyDecoder::collectParameter(std::uint8_t byte) {
  if (parameterLength_ == kMaxParameterBytes) {
    backToGround();
    state_ = State::Discard;
    return;
  }
  parameters_[parameterLength_++] = byte;
}

void KeyDecoder::controlSequence(std::uint8_t byte, std::vector<Key>& keys) {
  if (parameterLength_ == 0 && byte == '[' && !eightBitCsi_) {
    state_ = State::LinuxFunctionKey;
    return;
  }
  // CSI M is a key where the terminal's description says so (st's Ctrl+Del): the run asks
  // for no mouse reports.
  if (parameterLength_ == 0 && byte == 'M' && !describedKey('[', {}, byte, 0)) {
    // An X10 mouse report: three raw bytes (button, column, row) follow.
    backToGround();
    state_ = State::MouseReport;
    mouseBytesLeft_ = 3;
    return;
  }
  // rxvt ends a key's number with "$" for Shift, which elsewhere only ever begins the
  // closing part of a longer sequence.
  const bool onlyDigits = parameterLength_ > 0 &&
                          std::all_of(parameters_.begin(), parameters_.begin() + parameterLength_,
                                      [](std::uint8_t b) { return b >= '0' && b <= '9'; });
  const bool rxvtShift = byte == '$' && onlyDigits;
  if (!rxvtShift && isParameterOrIntermediate(byte)) {
    collectParameter(byte);
  } else if (rxvtShift || isFinalByte(byte)) {
    finishControlSequence(byte, keys);
  } else {
    interrupt(byte, keys);
  }
}

void KeyDecoder::linuxFunctionKey(std::uint8_t byte, std::vector<Key>& keys) {
  if (isParameterOrIntermediate(byte) || isFinalByte(byte)) {
    const unsigned modifiers = altPrefix_ ? kAlt : 0;
    backToGround();
    if (byte >= 'A' && byte <= 'E') {
      keys.push_back(namedKeyWith(functionKey(byte - 'A' + 1), modifiers));
    }
    return;
  }
  interrupt(byte, keys);
}

void KeyDecoder::singleShift(std::uint8_t byte, std::vector<Key>& keys) {
  if (byte >= '0' && byte <= ';') {
    collectParameter(byte);
  } else if (isFinalByte(byte)) {
    finishSingleShift(byte, keys);
  } else {
    interrupt(byte, keys);
  }
}

void KeyDecoder::discard(std::uint8_t byte, std::vector<Key>& keys) {
  if (isParameterOrIntermediate(byte)) return;
  backToGround();
  if (!isFinalByte(byte)) ground(byte, keys);
}

void KeyDecoder::stringIntroducer(std::uint8_t byte, std::vector<Key>& keys) {
  if (beginsString(introducer_, byte)) {
    state_ = State::ControlString;
    return;
  }
  interrupt(byte, keys);
}

void KeyDecoder::controlString(std::uint8_t byte, std::vector<Key>& keys) {
  if (continuationBytesLeft_ > 0 && (byte & 0xc0) == 0x80) {
    // Text in UTF-8, whose continuation bytes include 0x9C; ST itself in UTF-8 ends it.
    codePoint_ = (codePoint_ << 6) | (byte & 0x3fu);
    if (--continuationBytesLeft_ == 0 && codePoint_ == kStCode) backToGround();
    return;
  }
  continuationBytesLeft_ = 0;
  if (byte == kBelByte || byte == kStCode) {
    backToGround();
    return;
  }
  if (byte == kEscByte) {
    state_ = State::ControlStringEscape;
    return;
  }
  if (byte < 0x20 || byte == kDelByte) {
    interrupt(byte, keys);
    return;
  }
  beginUtf8(byte);
}

void KeyDecoder::controlStringEscape(std::uint8_t byte, std::vector<Key>& keys) {
  backToGround();
  if (byte == '\\') return;  // ST: the string is whole
  // The string broke off: it is dropped, and its ESC begins what follows.
  state_ = State::Escape;
  escape(byte, keys);
}

void KeyDecoder::interrupt(std::uint8_t byte, std::vector<Key>& keys) {
  finishPending(keys);
  ground(byte, keys);
}

void KeyDecoder::finishControlSequence(std::uint8_t finalByte, std::vector<Key>& keys) {
  const std::span<const std::uint8_t> parameters(parameters_.data(), parameterLength_);
  const unsigned alt = altPrefix_ ? kAlt : 0;
  std::optional<Key> key = describedKey('[', parameters, finalByte, alt);
  if (!key) key = controlSequenceKey(parseParameters(parameters), finalByte, alt);
  backToGround();
  if (key) keys.push_back(*key);
}

void KeyDecoder::finishSingleShift(std::uint8_t finalByte, std::vector<Key>& keys) {
  const std::span<const std::uint8_t> parameters(parameters_.data(), parameterLength_);
  const unsigned alt = altPrefix_ ? kAlt : 0;
  std::optional<Key> key = describedKey('O', parameters, finalByte, alt);
  if (!key) key = singleShiftKey(parseParameters(parameters), finalByte, alt);
  backToGround();
  if (key) keys.push_back(*key);
}

std::optional<Key> KeyDecoder::describedKey(char introducer,
                                            std::span<const std::uint8_t> parameters,
                                            std::uint8_t finalByte, unsigned alt) const {
  if (described_.empty()) return std::nullopt;
  std::string sequence{static_cast<char>(kEscByte), introducer};
  sequence.append(parameters.begin(), parameters.end());
  sequence += static_cast<char>(finalByte);
  for (const Described& key : described_) {
    if (key.bytes == sequence) {
      return namedKeyWith(static_cast<NamedKey>(key.namedKey), key.modifiers | alt);
    }
  }
  return std::nullopt;
}

void KeyDecoder::describeKeys(std::span<const DescribedKey> keys) {
  described_.clear();
  for (const DescribedKey& key : keys) {
    // The keypad's own keys in application keypad mode stay the keypad's: vt100's entry
    // calls them F5 to F10, others call the 5 the centre key.
    if (key.bytes.size() == 3 && key.bytes.starts_with("\x1bO") &&
        keypadFinal(static_cast<std::uint8_t>(key.bytes[2]))) {
      continue;
    }
    for (const DescribedName& name : describedNames()) {
      if (name.name != key.name || key.bytes.empty()) continue;
      described_.push_back({key.bytes, static_cast<std::uint8_t>(name.key),
                            static_cast<std::uint8_t>(name.modifiers)});
      break;
    }
  }
}

std::vector<std::string> KeyDecoder::describedKeyNames() {
  std::vector<std::string> names;
  for (const DescribedName& name : describedNames()) names.push_back(name.name);
  return names;
}

void KeyDecoder::finishPending(std::vector<Key>& keys) {
  const State was = state_;
  const bool altPrefix = altPrefix_;
  const bool bare = parameterLength_ == 0 && !eightBitCsi_;
  const std::uint8_t introducer = introducer_;
  backToGround();
  switch (was) {
    case State::Escape:
      keys.push_back(kEscKey);
      if (altPrefix) keys.push_back(kEscKey);
      return;
    case State::StringIntroducer:
      altWith(introducer, keys);
      return;
    case State::Csi:
      // ESC [ alone is Alt+[, a key the console does not know; the 8-bit CSI alone is none.
      if (!bare) return;
      if (altPrefix) keys.push_back(kEscKey);
      keys.push_back(Key::unknown());
      return;
    case State::Ss3:
      if (!bare) return;
      if (altPrefix) keys.push_back(kEscKey);
      keys.push_back(Key::extended(*altCode('O')));
      return;
    default:
      return;  // a broken sequence or character is dropped
  }
}

}  // namespace veskamorlin
