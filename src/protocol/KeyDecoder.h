#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/Key.h"
#include "protocol/TerminalDescription.h"

namespace veskamorlin {

// Turns the bytes a terminal sends into PC keys: characters (UTF-8 decoded to code page
// 437), control keys, and the escape sequences of cursor, editing and function keys in
// the forms xterm, VTE, the Linux console, rxvt, tmux/screen and kitty send, in normal
// and application cursor mode. kitty's numbers for the keys with no character are the
// PC's keys where the PC has them: its keypad, KP_Enter as Enter, Ctrl+Pause as
// Ctrl+Break; the others make no key. A push decoder: it never reads a file descriptor.
//
// Backspace (127) and Ctrl+Backspace (8) both decode to the PC's Backspace (8). ESC
// before a letter, a digit, "-" or "=" is Alt with it; ESC before any other byte or
// character that starts no sequence is Alt with that key, which the PC has no code for
// (Key::unknown()), except before Ctrl+C, where it stays the Esc key and the break
// follows; ESC before a whole sequence adds Alt to its key. Combinations the PC reports with codes
// the console never uses (Ctrl+Up, Alt+Left, ...) come out as Key::unknown(); sequences of no key
// (mouse, focus, paste markers, replies) and broken ones give nothing.
//
// The terminal's answers are no keys, however late and however often they come: the
// control sequences with a private marker or an intermediate (ESC [ ? ... c, ESC [ ? ... u,
// ESC [ > ... m, ESC [ ? ... $ y) and the strings (DCS ESC P, OSC ESC ], APC ESC _, up to
// ST or BEL), whether their introducers and ST come as ESC and a byte, as 8-bit controls
// (0x90, 0x9B, 0x9D, 0x9F, 0x9C) or as those controls in UTF-8 (C2 90, ...). ESC P is
// Alt+P and ESC ] and ESC _ Alt with their signs, unless what comes with them begins a
// string: a parameter or an intermediate after ESC P or ESC ] ("1$r", "11;"), the title's
// "l" or "L" after ESC ], any printable byte after ESC _ (kitty's "G"). So Alt+P alone
// comes out at the timeout, as a lone Esc does, and Alt+P with a digit typed within the
// timeout is lost with the string it begins.
// A string whose bytes stop for the timeout is broken and dropped; a control byte in it
// ends it and is read afresh, so that no Enter or Ctrl+C is lost inside one.
class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  // One byte in; the keys it completes out (often none, while a sequence is under way).
  std::vector<Key> feed(std::uint8_t byte);
  // The same, the keys appended to `keys`: no allocation for each byte.
  void feed(std::uint8_t byte, std::vector<Key>& keys) { step(byte, keys); }
  // Time passed since the last byte with nothing more arriving. Once it reaches the
  // timeout, what is pending completes: a lone Esc as the Esc key, a broken sequence as
  // nothing.
  std::vector<Key> elapsed(std::chrono::milliseconds sinceLastByte);
  // A sequence or UTF-8 character is under way.
  bool pending() const;
  // The terminal has said that it sends Alt with a key as a sequence of its own (the
  // keyboard protocol, xterm's key modifiers): from now on an ESC before a byte that
  // starts no sequence is the Esc key, then that byte's key.
  void setEscapeDistinct() { escapeDistinct_ = true; }
  // The keys as the terminal's own description has them: a whole ESC [ or ESC O sequence
  // that is one of them is that key, before the built-in forms; the rest stays as it is.
  void describeKeys(std::span<const DescribedKey> keys);
  // The names of the keys that the decoder takes from a description.
  static std::vector<std::string> describedKeyNames();

  // The bytes of one control sequence's parameters that are kept; a longer sequence is
  // skipped to its end and dropped.
  static constexpr std::size_t kMaxParameterBytes = 32;

 private:
  enum class State : std::uint8_t {
    Ground,               // between keys
    Utf8,                 // inside a multi-byte UTF-8 character
    Escape,               // after ESC (or ESC ESC)
    Csi,                  // after ESC [, collecting parameters
    LinuxFunctionKey,     // after ESC [ [, the Linux console's F1 to F5
    Ss3,                  // after ESC O, collecting parameters
    MouseReport,          // the three raw bytes after ESC [ M
    Discard,              // a sequence too long to keep, skipped to its final byte
    StringIntroducer,     // after ESC P, ESC ] or ESC _: a string, or Alt with the byte
    ControlString,        // inside a DCS, OSC or APC string, skipped to its terminator
    ControlStringEscape,  // after an ESC inside a string, which may begin ST
  };

  void step(std::uint8_t byte, std::vector<Key>& keys);
  void ground(std::uint8_t byte, std::vector<Key>& keys);
  void utf8(std::uint8_t byte, std::vector<Key>& keys);
  void escape(std::uint8_t byte, std::vector<Key>& keys);
  void controlSequence(std::uint8_t byte, std::vector<Key>& keys);
  void linuxFunctionKey(std::uint8_t byte, std::vector<Key>& keys);
  void singleShift(std::uint8_t byte, std::vector<Key>& keys);
  void discard(std::uint8_t byte, std::vector<Key>& keys);
  void stringIntroducer(std::uint8_t byte, std::vector<Key>& keys);
  void controlString(std::uint8_t byte, std::vector<Key>& keys);
  void controlStringEscape(std::uint8_t byte, std::vector<Key>& keys);
  // ESC and a byte that starts no sequence: Alt with the byte's key, or Esc then the key.
  void altWith(std::uint8_t byte, std::vector<Key>& keys);
  // A C1 control, as one byte or in UTF-8: an introducer begins its sequence or string.
  void c1Control(char32_t code);
  // A UTF-8 lead byte begins its character: true, the bytes to come counted.
  bool beginUtf8(std::uint8_t byte);
  void collectParameter(std::uint8_t byte);
  void finishControlSequence(std::uint8_t finalByte, std::vector<Key>& keys);
  void finishSingleShift(std::uint8_t finalByte, std::vector<Key>& keys);
  // The described key whose bytes are ESC, the introducer, the parameters and the final.
  std::optional<Key> describedKey(char introducer, std::span<const std::uint8_t> parameters,
                                  std::uint8_t finalByte, unsigned alt) const;
  // Completes whatever is under way as if no more bytes of it will come.
  void finishPending(std::vector<Key>& keys);
  // A byte that cannot belong to the sequence under way ends it and is read afresh.
  void interrupt(std::uint8_t byte, std::vector<Key>& keys);
  void backToGround();

  // Invariant: state_ is Ground exactly when nothing is pending.
  State state_ = State::Ground;
  // ESC ESC was seen: the sequence that follows is its key with Alt.
  bool altPrefix_ = false;
  // The UTF-8 character under way came after ESC: Alt with it.
  bool altCharacter_ = false;
  bool escapeDistinct_ = false;
  // The control sequence began with the 8-bit CSI: no ESC stands behind it.
  bool eightBitCsi_ = false;
  // The byte after ESC that may begin a string: P, ] or _.
  std::uint8_t introducer_ = 0;
  std::array<std::uint8_t, kMaxParameterBytes> parameters_{};
  std::size_t parameterLength_ = 0;
  // The UTF-8 character under way, in the Utf8 state or inside a string.
  char32_t codePoint_ = 0;
  char32_t smallestCodePoint_ = 0;  // below it the encoding was overlong
  std::uint8_t continuationBytesLeft_ = 0;
  std::uint8_t mouseBytesLeft_ = 0;
  struct Described {
    std::string bytes;
    std::uint8_t namedKey;
    std::uint8_t modifiers;
  };
  std::vector<Described> described_;
};

}  // namespace veskamorlin
