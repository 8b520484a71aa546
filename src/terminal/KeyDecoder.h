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
#include "terminal/TerminalDescription.h"

namespace veskamorlin {

// Turns the bytes a terminal sends into PC keys: characters (UTF-8 decoded to code page
// 437), control keys, and the escape sequences of cursor, editing and function keys in
// the forms xterm, VTE, the Linux console, rxvt, tmux/screen and kitty send, in normal
// and application cursor mode. A push decoder: it never reads a file descriptor.
//
// Backspace (127) and Ctrl+Backspace (8) both decode to the PC's Backspace (8). ESC
// before a letter, a digit, "-" or "=" is Alt with it; ESC before any other byte or
// character that starts no sequence is Alt with that key, which the PC has no code for
// (Key::unknown()), except before Ctrl+C, where it stays the Esc key and the break
// follows; ESC before a whole sequence adds Alt to its key. Combinations the PC reports with codes
// the console never uses (Ctrl+Up, Alt+Left, ...) come out as Key::unknown(); sequences of no key
// (mouse, focus, paste markers, replies) and broken ones give nothing.
//
// The terminal's answers to the program's own questions never reach it while they are
// awaited (the cursor-style probe keeps them out); a late device attributes answer
// (ESC [ ? ... c) is a sequence of no key like the others.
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
    Ground,            // between keys
    Utf8,              // inside a multi-byte UTF-8 character
    Escape,            // after ESC (or ESC ESC)
    Csi,               // after ESC [, collecting parameters
    LinuxFunctionKey,  // after ESC [ [, the Linux console's F1 to F5
    Ss3,               // after ESC O, collecting parameters
    MouseReport,       // the three raw bytes after ESC [ M
    Discard,           // a sequence too long to keep, skipped to its final byte
  };

  void step(std::uint8_t byte, std::vector<Key>& keys);
  void ground(std::uint8_t byte, std::vector<Key>& keys);
  void utf8(std::uint8_t byte, std::vector<Key>& keys);
  void escape(std::uint8_t byte, std::vector<Key>& keys);
  void controlSequence(std::uint8_t byte, std::vector<Key>& keys);
  void linuxFunctionKey(std::uint8_t byte, std::vector<Key>& keys);
  void singleShift(std::uint8_t byte, std::vector<Key>& keys);
  void discard(std::uint8_t byte, std::vector<Key>& keys);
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
  std::array<std::uint8_t, kMaxParameterBytes> parameters_{};
  std::size_t parameterLength_ = 0;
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
