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

// Remembers every frame it was shown, and how often the run was finished.
class RecordingDisplay final : public Display {
 public:
  void present(const ScreenImage& image, CursorShape cursor) override {
    frames.emplace_back(image, cursor);
  }
  void finish() override { ++finishes; }
  void bell() override { ++bells; }

  // The last frame for which the predicate holds.
  const Frame* lastFrameWhere(const std::function<bool(const ScreenImage&)>& predicate) const;

  std::vector<Frame> frames;
  int finishes = 0;
  int bells = 0;
};

// Collects what goes to a redirected standard output.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace veskamorlin::test
