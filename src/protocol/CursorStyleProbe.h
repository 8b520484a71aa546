#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/Clock.h"

namespace veskamorlin {

// A byte from the terminal, and when it came.
struct ArrivedByte {
  std::uint8_t byte;
  Nanoseconds at;

  bool operator==(const ArrivedByte&) const = default;
};
using ArrivedBytes = std::vector<ArrivedByte>;

// Keeps the terminal's answers to every question of the start out of the keyboard: the
// cursor style (DECRQSS), the keyboard protocol's flags, xterm's key modifiers and the
// primary device attributes after them. Named for the first of them, it reports what the
// answers tell of the keyboard too (escapeDistinct). Every byte read from the terminal
// goes through it on the way to the key decoder, and what comes out are the bytes that
// are keys, in the order they came. Pure: the time comes in with each call.
//
// While an answer is awaited, the bytes that may begin one are held: ESC and the 8-bit
// DCS, CSI and OSC introducers. What becomes a whole status string (DCS ... ST or BEL),
// device attributes answer (CSI ? ... c), keyboard flags (CSI ? flags u), key modifier
// setting (CSI > 4 ; level m) or OSC string is swallowed. The moment the held
// bytes can no longer be one, they go on as keys at once, so that an arrow or Alt with a
// letter is not delayed; when they stand still for the reply window they go on as well,
// and a lone Esc reaches the decoder that much later. Held bytes go on with the times
// they came at, so that the decoder sees the gaps between them as they were: an Esc held
// and a letter typed well after it are the Esc key and the letter, not Alt with it.
// Before the question and after the wait nothing is held; the answers that come then
// are the decoder's to drop.
//
// The wait ends when both answers came; a window after the device attributes, since the
// terminal answers in order and a status string can trail them only a little; or at the
// limit if nothing was answered by then. An answer under way goes on past the limit, and
// the next may follow it within a window.
//
// Alt+P followed by "1$r2 q" and Alt+\ within the window would pass for an answer; nobody
// types that.
class CursorStyleProbe {
 public:
  // How far apart the bytes of one answer may come. Far beyond the key decoder's Esc
  // timeout: an answer split across reads has crossed a multiplexer or a network, and a
  // lost packet is sent again after 200 ms at the least. Short enough that a lone Esc
  // typed in the first second is late by no more than a quarter of a second.
  static constexpr Nanoseconds kReplyWindow = std::chrono::milliseconds(250);
  // How long after the questions the terminal gets to begin answering; one that has said
  // nothing by then is taken not to answer.
  static constexpr Nanoseconds kReplyLimit = std::chrono::seconds(1);
  // The longest answer, introducer and terminator included; anything longer is typing.
  static constexpr std::size_t kMaxReplyBytes = 256;

  // The questions went out at `now`. Asking again starts a new wait.
  void asked(Nanoseconds now);
  // One byte from the terminal at `now`; the bytes it lets go as keys are appended to
  // `keys`, in order, each with the time it came.
  void feed(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  // Time has passed with no byte: held bytes whose window is over go on as keys, and the
  // wait ends once its time has come.
  void elapsed(Nanoseconds now, ArrivedBytes& keys);
  // When elapsed() must next be called; none while nothing is held or awaited.
  std::optional<Nanoseconds> nextWake() const;

  // Still waiting for an answer.
  bool awaiting() const { return phase_ == Phase::Awaiting; }
  // Holding bytes that may yet be an answer.
  bool holding() const { return state_ != State::Ground; }
  // When the first byte held came; none while nothing is held.
  std::optional<Nanoseconds> heldSince() const {
    return held_.empty() ? std::nullopt : std::optional(held_.front().at);
  }
  // The cursor style the terminal reported, 0 to 6 as DECSCUSR takes it.
  std::optional<int> cursorStyle() const { return cursorStyle_; }
  // The terminal said it sends the Esc key apart from Alt with a key (the keyboard
  // protocol's "disambiguate" flag, or xterm's key modifiers at level 2).
  bool escapeDistinct() const { return escapeDistinct_; }

 private:
  enum class Phase : std::uint8_t { NotAsked, Awaiting, Over };
  enum class State : std::uint8_t {
    Ground,                // nothing held
    Escape,                // ESC
    StatusString,          // after ESC P or DCS
    StatusStringEscape,    // after an ESC inside it, which may begin ST
    ControlSequence,       // after ESC [ or CSI, before the "?"
    DeviceAttributes,      // after CSI ?: device attributes, keyboard protocol flags
    KeyModifiers,          // after CSI >: xterm's key modifier setting
    OperatingSystem,       // after ESC ] or OSC
    OperatingSystemEscape  // after an ESC inside it, which may begin ST
  };

  void step(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void ground(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void escape(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void statusString(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void controlSequence(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void deviceAttributes(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void keyModifiers(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void operatingSystem(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void hold(State state, std::uint8_t byte, Nanoseconds now);
  // The held bytes can be no answer: they are keys, and the byte is looked at afresh.
  void interrupt(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys);
  void swallow(Nanoseconds now);
  void finishStatusString(Nanoseconds now);
  void release(ArrivedBytes& keys);
  // The wait is over once both answers came, or its time is up with nothing held.
  void endIfDue(Nanoseconds now);
  Nanoseconds deadline() const;

  Phase phase_ = Phase::NotAsked;
  Nanoseconds askedAt_{0};
  bool statusAnswered_ = false;
  bool deviceAttributesAnswered_ = false;
  // When the last answer (of any kind) ended.
  std::optional<Nanoseconds> lastAnswerAt_;
  std::optional<int> cursorStyle_;
  bool escapeDistinct_ = false;

  // Invariant: state_ is Ground exactly when held_ is empty.
  State state_ = State::Ground;
  ArrivedBytes held_;
  // The held string's text, without its introducer and terminator.
  std::string body_;
  Nanoseconds lastByteAt_{0};
  // What is left of a UTF-8 character passed on: its continuation bytes (0x90, 0x9B and
  // 0x9D among them) are no 8-bit introducers.
  std::uint8_t continuationBytesLeft_ = 0;
};

}  // namespace veskamorlin
