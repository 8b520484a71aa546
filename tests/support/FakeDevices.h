#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/Devices.h"
#include "console/Screen.h"
#include "kit/TestKit.h"

namespace veskamorlin::test {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A scripted keyboard: each key is pressed at a given time and from then on waits in
// the queue. Running out of keys is the end of the input.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(FakeClock& clock) : clock_(clock) {}

  // Types the characters at the given time (each byte a character key, 0 unknown).
  void type(std::string_view characters, Nanoseconds at = Nanoseconds::zero());
  void press(Key key, Nanoseconds at = Nanoseconds::zero());

  bool keyWaiting() override;
  std::optional<Key> takeKey() override;
  bool waitForNewPress(std::optional<Nanoseconds> deadline) override;
  void waitForKey() override;
  void discardTypedAhead() override;
  // The keyboard goes away once the scripted keys are taken.
  void endInput() { inputEnds_ = true; }
  bool ended() override { return inputEnds_ && events_.empty(); }

  std::size_t keysLeft() const { return events_.size(); }
  int discards() const { return discards_; }

 private:
  struct Event {
    Nanoseconds at;
    Key key;
  };
  FakeClock& clock_;
  std::deque<Event> events_;
  int discards_ = 0;
  bool inputEnds_ = false;
};

// Remembers every screen it was shown, with the cursor shape of the moment.
class RecordingDisplay final : public Display {
 public:
  struct Frame {
    Screen screen;
    CursorShape cursor;
  };
  void present(const Screen& screen, CursorShape cursor) override {
    frames.push_back({screen, cursor});
  }
  void bell() override { ++bells; }

  // The last frame for which the predicate holds.
  const Frame* lastFrameWhere(const std::function<bool(const Screen&)>& predicate) const;

  std::vector<Frame> frames;
  int bells = 0;
};

// Collects what goes to a redirected standard output.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace veskamorlin::test
