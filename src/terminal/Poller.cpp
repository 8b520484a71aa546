#include "terminal/Poller.h"

#include <time.h>

#include <algorithm>

namespace veskamorlin {

Nanoseconds SystemPoller::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanoseconds(static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
}

int SystemPoller::poll(pollfd* watched, nfds_t count, std::optional<Nanoseconds> until) {
  int timeout = -1;
  if (until) {
    // Whole milliseconds, rounded up, so that the wait does not wake before its time.
    const Nanoseconds left = std::max(Nanoseconds::zero(), *until - now());
    timeout = static_cast<int>((left.count() + 999'999) / 1'000'000);
  }
  return ::poll(watched, count, timeout);
}

}  // namespace veskamorlin
