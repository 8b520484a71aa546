/*
 * Searches the recorded frames from newest to oldest; the returned pointer holds until the next
 * present() grows the vector.
 */
#include "support/FakeDevices.h"

#include <algorithm>

namespace veskamorlin::test {

const Frame* RecordingDisplay::lastFrameWhere(
    const std::function<bool(const ScreenImage&)>& predicate) const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (predicate(*it)) return &*it;
  }
  return nullptr;
}

}  // namespace veskamorlin::test
