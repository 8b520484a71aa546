#include "console/Keyboard.h"

namespace veskamorlin {

bool Keyboard::keyWaiting() {
  // A key already queued needs no look at the source: a paste is worked through without
  // a system call for each of its keys.
  if (!queue_.waiting()) look();
  return queue_.waiting();
}

std::optional<Key> Keyboard::takeKey() {
  waitForKey();
  return queue_.take();
}

void Keyboard::waitForKey() {
  // A key already queued needs no look at the source: that is one system call per key.
  while (!queue_.waiting() && !queue_.inputEnded()) source_.fill(queue_, std::nullopt);
}

bool Keyboard::waitForNewPress(std::optional<Nanoseconds> deadline) {
  // What has arrived by now is typed ahead.
  look();
  const Nanoseconds from = clock_.now();
  for (;;) {
    if (queue_.pressAfter(from)) return true;
    if (queue_.inputEnded()) {
      if (deadline) clock_.sleepUntil(*deadline);
      return false;
    }
    if (deadline && clock_.now() >= *deadline) return false;
    source_.fill(queue_, deadline);
  }
}

void Keyboard::discardTypedAhead() {
  look();
  queue_.discardTypedAhead(clock_.now());
}

}  // namespace veskamorlin
