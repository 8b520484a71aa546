#include "support/FakeDevices.h"

#include <algorithm>

namespace veskamorlin::test {

const RecordingDisplay::Frame* RecordingDisplay::lastFrameWhere(
    const std::function<bool(const Screen&)>& predicate) const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (predicate(it->screen)) return &*it;
  }
  return nullptr;
}

}  // namespace veskamorlin::test
