#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/Devices.h"
#include "console/Key.h"
#include "console/KeyQueue.h"
#include "kit/TestKit.h"

namespace veskamorlin::test {

// A scripted key source on the fake clock: each key is pressed at a given time and handed
// to the queue once the clock has come that far; a wait lets the clock run up to the
// next key, the input's end or the deadline. A wait without a limit when the script has
// no key left is the end of the input.
class ScriptedKeys final : public KeySource {
 public:
  // What typed bytes stand for: keyboard characters, or the bytes of redirected input.
  enum class Bytes { Keyboard, Redirected };

  explicit ScriptedKeys(FakeClock& clock, Bytes bytes = Bytes::Keyboard)
      : clock_(clock), bytes_(bytes) {}

  // Types the characters at the given time (each byte a key, 0 the unknown one).
  void type(std::string_view characters, Nanoseconds at = Nanoseconds::zero()) {
    for (char c : characters) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (bytes_ == Bytes::Redirected) {
        press(Key::fromStreamByte(byte), at);
      } else {
        press(byte == 0 ? Key::unknown() : Key::character(byte), at);
      }
    }
  }
  void press(Key key, Nanoseconds at = Nanoseconds::zero()) { pressSettling(key, at, at); }
  // A key whose bytes come at `at` but which reaches the queue only at `settlesAt`, as an
  // Esc does once the decoder's timeout has run out.
  void pressSettling(Key key, Nanoseconds at, Nanoseconds settlesAt) {
    // In the order they reach the queue; keys reaching it together keep their order.
    auto position = std::upper_bound(events_.begin(), events_.end(), settlesAt,
                                     [](Nanoseconds t, const Event& e) { return t < e.settlesAt; });
    events_.insert(position, Event{key, at, settlesAt});
  }
  // The keyboard goes away once the scripted keys are taken.
  void endInput() { endsAfterKeys_ = true; }
  // The input ends at the given time; keys scripted after it never come.
  void endInputAt(Nanoseconds at) { endsAt_ = at; }

  void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) override {
    queue_ = &queue;
    if (handOver(queue) || queue.inputEnded()) return;
    std::optional<Nanoseconds> next = endsAt_;
    if (!events_.empty())
      next = next ? std::min(*next, events_.front().settlesAt) : events_.front().settlesAt;
    if (!next && !deadline) {
      queue.endInput();
      return;
    }
    const Nanoseconds until = next && deadline ? std::min(*next, *deadline)
                              : next           ? *next
                                               : *deadline;
    clock_.advanceTo(until);
    handOver(queue);
  }

  // Keys not taken yet: still to be pressed, or waiting in the queue.
  std::size_t keysLeft() const { return events_.size() + (queue_ ? queue_->size() : 0); }

 private:
  struct Event {
    Key key;
    Nanoseconds at;
    Nanoseconds settlesAt;
  };

  // Hands over what has come by now; true when a key was handed over.
  bool handOver(KeyQueue& queue) {
    bool handed = false;
    while (!events_.empty() && events_.front().settlesAt <= clock_.now() &&
           !(endsAt_ && events_.front().at > *endsAt_)) {
      queue.push(events_.front().key, events_.front().at);
      events_.pop_front();
      handed = true;
    }
    if ((endsAt_ && clock_.now() >= *endsAt_) || (endsAfterKeys_ && events_.empty())) {
      events_.clear();
      queue.endInput();
    }
    return handed;
  }

  FakeClock& clock_;
  Bytes bytes_;
  std::deque<Event> events_;
  std::optional<Nanoseconds> endsAt_;
  bool endsAfterKeys_ = false;
  KeyQueue* queue_ = nullptr;
};

}  // namespace veskamorlin::test
