/*
 * Queues stamped key presses in push order and keeps out those stamped up to the latest discard
 * time.
 */
#include "console/KeyQueue.h"

#include <algorithm>

namespace veskamorlin {

void KeyQueue::push(Key key, Nanoseconds at) {
  // What the input held, typed ahead and dropped or not.
  if (key.kind == Key::Kind::StreamLineFeed) sawLineFeed_ = true;
  if (key.isCharacter(13)) sawReturn_ = true;
  // After a discard until 500, a key stamped 500 is dropped and 501 kept.
  if (at <= discardedUntil_) return;
  keys_.push_back({key, at});
}

std::optional<Key> KeyQueue::take() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front().key;
  keys_.pop_front();
  return key;
}

bool KeyQueue::pressAfter(Nanoseconds since) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [since](const StampedKey& queued) { return queued.at > since; });
}

void KeyQueue::discardTypedAhead(Nanoseconds until) {
  // Queued keys stamped later than `until` go too.
  keys_.clear();
  // The limit never moves back, so a smaller `until` readmits nothing.
  discardedUntil_ = std::max(discardedUntil_, until);
}

}  // namespace veskamorlin
