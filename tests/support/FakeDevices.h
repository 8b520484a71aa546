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
#include "kit/ScriptedKeys.h"
#include "kit/TestKit.h"

namespace veskamorlin::test {

using std::chrono::milliseconds;
using std::chrono::seconds;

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
