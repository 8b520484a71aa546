#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/Devices.h"
#include "console/Key.h"
#include "kit/ScriptedKeys.h"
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

// Keys pressed at given times, the way a terminal's queue fills; after the last key the
// input has ended. A run that keeps asking for keys after the end without taking the end
// for an answer would never stop; that is reported.
class TimedKeys final : public KeySource {
 public:
  TimedKeys(FakeClock& clock, std::string_view input) : script_(clock), input_(input) {
    script_.endInput();
  }

  void press(Key key, Nanoseconds at) { script_.press(key, at); }
  // Keys not taken yet: still to be pressed, or waiting in the queue.
  std::size_t keysLeft() const { return script_.keysLeft(); }

  void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) override {
    if (queue.ended()) {
      // Far more looks than any screen makes between two keys.
      constexpr int kStuckAfter = 100000;
      if (++idleFills_ > kStuckAfter) {
        fail("the run keeps waiting for keys after the input has ended and never stops", input_);
      }
      return;
    }
    idleFills_ = 0;
    script_.fill(queue, deadline);
  }

 private:
  test::ScriptedKeys script_;
  std::string_view input_;
  int idleFills_ = 0;
};

// Redirected standard input that has arrived whole: each byte is the key it stands for,
// the way the redirected key source reads a file, handed over a byte at a time as the
// queue runs empty; a stream brings no key presses to wait for. Once the end has come,
// the program must take it for an answer; so must a loop that waits, pauses or shows
// output again and again without reading (the clock and the output report their waits
// through noteWait). Either would never stop and is reported.
class ByteKeys final : public KeySource {
 public:
  ByteKeys(std::string_view bytes, std::string_view input) : bytes_(bytes), input_(input) {}

  // Every byte has been handed over.
  bool ended() const { return next_ == bytes_.size(); }

  void noteWait() {
    // Far more waits than any screen makes between two keys.
    constexpr int kStuckAfter = 100000;
    if (++waits_ > kStuckAfter) {
      fail(ended() ? "the run keeps waiting after the input has ended and never stops"
                   : "the run keeps waiting without reading the input and never stops",
           input_);
    }
  }

  void fill(KeyQueue& queue, std::optional<Nanoseconds> /*deadline*/) override {
    if (queue.waiting()) {
      noteWait();
      return;
    }
    if (ended()) {
      noteWait();
      queue.endInput();
      return;
    }
    waits_ = 0;
    queue.push(Key::fromStreamByte(static_cast<std::uint8_t>(bytes_[next_++])), Nanoseconds{0});
  }

 private:
  std::string_view bytes_;
  std::string_view input_;
  std::size_t next_ = 0;
  int waits_ = 0;
};

}  // namespace veskamorlin::fuzz
