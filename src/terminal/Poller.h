#pragma once

#include <poll.h>

#include <optional>

#include "console/Clock.h"

namespace veskamorlin {

// The device loop's clock and its one call that waits: poll(2) until a descriptor is
// ready or a time on that clock has come. On the system the steady clock; in the tests a
// clock that jumps straight to the time waited for.
class Poller {
 public:
  virtual ~Poller() = default;
  virtual Nanoseconds now() = 0;
  // What poll(2) returns for the descriptors; `until` none waits without a limit, one
  // that has passed only looks.
  virtual int poll(pollfd* watched, nfds_t count, std::optional<Nanoseconds> until) = 0;
};

// CLOCK_MONOTONIC and poll(2).
class SystemPoller final : public Poller {
 public:
  Nanoseconds now() override;
  int poll(pollfd* watched, nfds_t count, std::optional<Nanoseconds> until) override;
};

}  // namespace veskamorlin
