#include "support/FakeDevices.h"

#include <algorithm>

namespace veskamorlin::test {

void ScriptedKeys::type(std::string_view characters, Nanoseconds at) {
  for (char c : characters) {
    const auto byte = static_cast<std::uint8_t>(c);
    press(byte == 0 ? Key::unknown() : Key::character(byte), at);
  }
}

void ScriptedKeys::press(Key key, Nanoseconds at) {
  // Keep the script in time order; presses at the same time keep their order.
  auto position = std::upper_bound(events_.begin(), events_.end(), at,
                                   [](Nanoseconds t, const Event& e) { return t < e.at; });
  events_.insert(position, Event{at, key});
}

bool ScriptedKeys::keyWaiting() {
  return !events_.empty() && events_.front().at <= clock_.now();
}

std::optional<Key> ScriptedKeys::takeKey() {
  if (events_.empty()) return std::nullopt;
  clock_.advanceTo(events_.front().at);
  const Key key = events_.front().key;
  events_.pop_front();
  return key;
}

bool ScriptedKeys::waitForNewPress(std::optional<Nanoseconds> deadline) {
  const Nanoseconds now = clock_.now();
  auto next =
      std::find_if(events_.begin(), events_.end(), [now](const Event& e) { return e.at > now; });
  if (next != events_.end() && (!deadline || next->at <= *deadline)) {
    clock_.advanceTo(next->at);
    return true;
  }
  if (!deadline) throw std::logic_error("a wait for a key press that the script never makes");
  clock_.advanceTo(*deadline);
  return false;
}

void ScriptedKeys::waitForKey() {
  if (!events_.empty()) clock_.advanceTo(events_.front().at);
}

void ScriptedKeys::discardTypedAhead() {
  ++discards_;
  while (!events_.empty() && events_.front().at <= clock_.now()) events_.pop_front();
}

const RecordingDisplay::Frame* RecordingDisplay::lastFrameWhere(
    const std::function<bool(const Screen&)>& predicate) const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (predicate(it->screen)) return &*it;
  }
  return nullptr;
}

}  // namespace veskamorlin::test
