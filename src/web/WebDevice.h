#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/Devices.h"
#include "protocol/DeviceCore.h"
#include "protocol/WaitPlan.h"

namespace veskamorlin {

// The console's keyboard, screen and clock on a web page: the device core between the
// program and the page's terminal (xterm.js), the bytes it types into the core, the
// core's bytes written to it, the waits as sleeps that give the page its turn. The page
// holds the typed bytes until a wait takes them, so that nothing calls into the program
// while it sleeps.
class WebDevice final : public KeySource, public Display, public Clock {
 public:
  // What xterm.js can do: every VGA colour exactly, the cursor shapes, a second screen;
  // no blinking text, which the device blinks itself.
  static TerminalCapabilities pageCapabilities();

  WebDevice();

  void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) override;
  void present(const ScreenImage& image, CursorShape cursor) override;
  void finish() override;
  void bell() override;
  Nanoseconds now() override;
  void sleepUntil(Nanoseconds when) override;

 private:
  enum class Until { Deadline, KeyOrDeadline };
  void wait(std::optional<Nanoseconds> deadline, Until until);
  // The bytes the page has typed since, into the core; whether there were any.
  bool takeTyped();
  void settle();
  void draw();

  DeviceCore core_;
};

}  // namespace veskamorlin
