#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "console/Clock.h"
#include "console/Key.h"

namespace veskamorlin {

// The keyboard queue: keys in the order they came, each stamped with the time its last
// byte arrived, and whether the input has ended (no key will ever be pushed again).
class KeyQueue {
 public:
  void push(Key key, Nanoseconds at);
  bool waiting() const { return !keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  // The front key, or nothing when none is queued.
  std::optional<Key> take();
  // A queued key arrived after the given time: pressed then, not typed ahead of it.
  bool pressAfter(Nanoseconds since) const;
  // Drops every queued key, and every key still to be pushed whose bytes had all arrived
  // by `until`: an Esc that the decoder settles only later was typed ahead as well.
  void discardTypedAhead(Nanoseconds until);

  // Among the keys pushed, redirected input's line feeds, and no Enter (byte 13): a file
  // whose lines end with byte 10 alone, which ends no answer.
  bool lineFeedsWithoutReturn() const { return sawLineFeed_ && !sawReturn_; }

  void endInput() { inputEnded_ = true; }
  bool inputEnded() const { return inputEnded_; }
  // Nothing queued and nothing more to come.
  bool ended() const { return keys_.empty() && inputEnded_; }

 private:
  struct StampedKey {
    Key key;
    Nanoseconds at;
  };
  std::deque<StampedKey> keys_;
  Nanoseconds discardedUntil_ = Nanoseconds::min();
  bool inputEnded_ = false;
  bool sawLineFeed_ = false;
  bool sawReturn_ = false;
};

}  // namespace veskamorlin
