#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/Devices.h"
#include "console/Key.h"
#include "kit/TestKit.h"

namespace veskamorlin::fuzz {

// The bytes as a C string literal, so that blanks and control codes show.
inline std::string shown(std::string_view bytes) {
  return test::shownBytes(bytes);
}

using test::describe;
using test::FakeClock;

// A failed check: says what and on which input, then aborts so that libFuzzer keeps the
// input as a crash artifact.
[[noreturn]] inline void fail(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "\nCHECK FAILED: %s\n  input (%zu bytes): %s\n", what.c_str(), input.size(),
               shown(input).c_str());
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input taken from its front: a byte at a time (0 once it is used up), or a text of
// fewer than `longest` bytes whose length the next byte gives.
class InputReader {
 public:
  explicit InputReader(std::string_view input) : input_(input) {}
  bool done() const { return at_ >= input_.size(); }
  std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(input_[at_++]); }
  std::string_view text(std::size_t longest) {
    const std::size_t length = byte() % longest;
    const std::string_view taken = input_.substr(at_, length);
    at_ += taken.size();
    return taken;
  }

 private:
  std::string_view input_;
  std::size_t at_ = 0;
};

// Codes the PC keyboard gives its keys without a character.
inline bool isPcExtendedCode(std::uint8_t code) {
  namespace xc = extended_code;
  return code == xc::kCtrl2 || code == xc::kShiftTab || (code >= xc::kAltQ && code <= xc::kAltP) ||
         (code >= xc::kAltA && code <= xc::kAltL) || (code >= xc::kAltZ && code <= xc::kAltM) ||
         (code >= xc::kF1 && code <= xc::kF10) || code == xc::kHome || code == xc::kUp ||
         code == xc::kPgUp || code == xc::kLeft || code == xc::kRight ||
         (code >= xc::kEnd && code <= xc::kAltF12);
}

// Keys pressed at given times, the way a terminal's queue fills: a key is waiting once
// its time has come; waiting for one lets the clock run up to it. After the last key the
// input has ended. A run that keeps asking for keys after the end without taking the
// end for an answer would never stop; that is reported through `stuck`.
class TimedKeys final : public KeySource {
 public:
  TimedKeys(FakeClock& clock, std::string_view input) : clock_(clock), input_(input) {}

  void press(Key key, Nanoseconds at) { events_.push_back({at, key}); }
  bool ended() override { return events_.empty(); }

  bool keyWaiting() override {
    noteIdle();
    return !events_.empty() && events_.front().at <= clock_.now();
  }

  std::optional<Key> takeKey() override {
    idleCalls_ = 0;
    if (events_.empty()) return std::nullopt;
    clock_.sleepUntil(events_.front().at);
    const Key key = events_.front().key;
    events_.pop_front();
    return key;
  }

  bool waitForNewPress(std::optional<Nanoseconds> deadline) override {
    noteIdle();
    for (const Event& e : events_) {
      if (e.at <= clock_.now()) continue;  // typed ahead: not a new press
      if (deadline && e.at > *deadline) break;
      clock_.sleepUntil(e.at);
      return true;
    }
    if (deadline) clock_.sleepUntil(*deadline);
    return false;
  }

  void waitForKey() override {
    noteIdle();
    if (!events_.empty()) clock_.sleepUntil(events_.front().at);
  }

  void discardTypedAhead() override {
    while (!events_.empty() && events_.front().at <= clock_.now()) events_.pop_front();
  }

 private:
  struct Event {
    Nanoseconds at;
    Key key;
  };

  void noteIdle() {
    if (!events_.empty()) return;
    // Far more waits than any screen makes between two keys.
    constexpr int kStuckAfter = 100000;
    if (++idleCalls_ > kStuckAfter) {
      fail("the run keeps waiting for keys after the input has ended and never stops", input_);
    }
  }

  FakeClock& clock_;
  std::string_view input_;
  std::deque<Event> events_;
  int idleCalls_ = 0;
};

// Redirected standard input that has arrived whole: each byte is the key of its
// character code (0 the unknown key), the way the redirected key source reads a file,
// and a stream brings no key presses to wait for. Once the end has come, the program
// must take it for an answer; so must a loop that waits, pauses or shows output again
// and again without reading (the clock and the output report their waits through
// noteWait). Either would never stop and is reported.
class ByteKeys final : public KeySource {
 public:
  ByteKeys(Clock& clock, std::string_view bytes, std::string_view input)
      : clock_(clock), bytes_(bytes), input_(input) {}

  bool ended() override { return next_ == bytes_.size(); }

  void noteWait() {
    // Far more waits than any screen makes between two keys.
    constexpr int kStuckAfter = 100000;
    if (++waits_ > kStuckAfter) {
      fail(ended() ? "the run keeps waiting after the input has ended and never stops"
                   : "the run keeps waiting without reading the input and never stops",
           input_);
    }
  }

  bool keyWaiting() override {
    noteWait();
    return !ended();
  }

  std::optional<Key> takeKey() override {
    if (ended()) {
      noteWait();
      return std::nullopt;
    }
    waits_ = 0;
    const auto byte = static_cast<std::uint8_t>(bytes_[next_++]);
    return byte == 0 ? Key::unknown() : Key::character(byte);
  }

  bool waitForNewPress(std::optional<Nanoseconds> deadline) override {
    noteWait();
    if (deadline) clock_.sleepUntil(*deadline);
    return false;
  }

  void waitForKey() override { noteWait(); }

  // Everything has arrived, so everything is typed ahead.
  void discardTypedAhead() override { next_ = bytes_.size(); }

 private:
  Clock& clock_;
  std::string_view bytes_;
  std::string_view input_;
  std::size_t next_ = 0;
  int waits_ = 0;
};

}  // namespace veskamorlin::fuzz
