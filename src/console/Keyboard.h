#pragma once

#include <optional>

#include "console/Devices.h"
#include "console/KeyQueue.h"

namespace veskamorlin {

// The console's keyboard: the queue, filled from the key source whenever the console
// looks or waits, and the rule of what ends a pause.
class Keyboard {
 public:
  Keyboard(KeySource& source, Clock& clock) : source_(source), clock_(clock) {}

  // A key can be taken at once.
  bool keyWaiting();
  // A key is in the queue already: keyWaiting without a look at the source.
  bool keyQueued() const { return queue_.waiting(); }
  // The front key, waiting for one if none is queued; nothing once the input has ended.
  std::optional<Key> takeKey();
  // Waits until a key is queued (or the input has ended), without taking it.
  void waitForKey();
  // The pause: waits until a key arrives that was not there when the wait began, or
  // until the deadline (none: no limit). Keys typed ahead do not end it, and the key
  // that does stays queued. True when a key ended the wait. A key counts from its last
  // byte: an Esc typed ahead that settles during the wait is typed ahead, a sequence
  // that is completed during it is new. Once the input has ended, only the deadline
  // ends the wait (an unlimited one ends at once).
  bool waitForNewPress(std::optional<Nanoseconds> deadline);
  // No key is queued and none will ever come.
  bool ended() const { return queue_.ended(); }
  // The input so far held redirected line feeds and no Enter.
  bool lineFeedsWithoutReturn() const { return queue_.lineFeedsWithoutReturn(); }
  // Drops everything typed so far, including what the source holds undecoded.
  void discardTypedAhead();

 private:
  void look() { source_.fill(queue_, clock_.now()); }

  KeySource& source_;
  Clock& clock_;
  KeyQueue queue_;
};

}  // namespace veskamorlin
