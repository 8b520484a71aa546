#pragma once

#include <algorithm>
#include <optional>

#include "console/KeyQueue.h"

namespace veskamorlin {

// poll's timeout for a wait until `until` (none: -1, no limit): whole milliseconds,
// rounded up so that the wait does not wake before its time.
inline int pollTimeout(std::optional<Nanoseconds> until, Nanoseconds now) {
  if (!until) return -1;
  const Nanoseconds left = std::max(Nanoseconds::zero(), *until - now);
  return static_cast<int>((left.count() + 999'999) / 1'000'000);
}

}  // namespace veskamorlin
