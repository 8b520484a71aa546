#pragma once

#include <chrono>

namespace veskamorlin {

// The run's time: nanoseconds on a monotonic clock since some fixed start.
using Nanoseconds = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanoseconds now() = 0;
  // Lets the time pass; used where nothing but the time can end a wait. May end early
  // when standard output's reader goes away, which the console then looks at.
  virtual void sleepUntil(Nanoseconds when) = 0;
};

}  // namespace veskamorlin
