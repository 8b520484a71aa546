// The device loop's rule of what falls due when, as one table on a fixed clock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "protocol/WaitPlan.h"

// The cases name only the times they have; GCC 12 warns of the others all the same,
// though each has its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veskamorlin {
namespace {

using std::chrono::milliseconds;
using Step = WaitStep;

// The conversion to Nanoseconds is implicit because it loses nothing. With now at 1000, at(1050)
// lies 50 ms ahead.
constexpr Nanoseconds at(long long ms) {
  return milliseconds(ms);
}

// One row: the state handed to nextWaitStep and the step it must return, as the set of things due
// and the time to wake.
struct Case {
  const char* what;
  WaitState state;
  WaitStep step;
};

TEST(WaitPlan, WhatIsDueAndWhenToWakeFollowFromTheTimesWaitedFor) {
  constexpr Nanoseconds kNow = at(1000);
  // A row expects something due or a time to wake, not both; the first row has neither, since it
  // gives no time to wait for. A time equal to now already counts as due. With nothing due, the
  // wake is the earliest time given: of 3000, 1050 and 1020 it is 1020. An escape and a reply
  // whose time has come both show as kSettle.
  const Case cases[] = {
      {"nothing to wait for but the descriptors", {.now = kNow}, {Step::kNothing, std::nullopt}},
      {"a pause", {.now = kNow, .deadline = at(3000)}, {Step::kNothing, at(3000)}},
      {"a pause whose time is up",
       {.now = kNow, .deadline = kNow},
       {Step::kDeadline, std::nullopt}},
      {"an Esc settles before the pause ends",
       {.now = kNow, .deadline = at(3000), .escapeSettles = at(1050)},
       {Step::kNothing, at(1050)}},
      {"an Esc typed ahead settles, then the pause ends",
       {.now = kNow, .deadline = at(900), .escapeSettles = at(950)},
       {Step::kSettle | Step::kDeadline, std::nullopt}},
      {"the probe's bytes are decided first",
       {.now = kNow, .deadline = at(3000), .escapeSettles = at(1050), .replyDue = at(1020)},
       {Step::kNothing, at(1020)}},
      {"the probe's window has run out",
       {.now = kNow, .deadline = at(3000), .replyDue = at(999)},
       {Step::kSettle, std::nullopt}},
      {"a key wait without a limit, something blinking",
       {.now = kNow, .blink = at(1267)},
       {Step::kNothing, at(1267)}},
      {"the blink's phase has come during a pause",
       {.now = kNow, .deadline = at(2000), .blink = kNow},
       {Step::kBlink, std::nullopt}},
      {"the pause ends before the next phase",
       {.now = kNow, .deadline = at(1100), .blink = at(1267)},
       {Step::kNothing, at(1100)}},
      {"a repaint comes before any wait",
       {.now = kNow, .deadline = at(3000), .blink = at(1267), .repaintDue = true},
       {Step::kRepaint, std::nullopt}},
      {"everything due at once",
       {.now = kNow,
        .deadline = kNow,
        .escapeSettles = kNow,
        .replyDue = at(500),
        .blink = kNow,
        .repaintDue = true},
       {Step::kRepaint | Step::kSettle | Step::kBlink | Step::kDeadline, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure; the checks below are not fatal, so the remaining rows still run.
    SCOPED_TRACE(c.what);
    const WaitStep step = nextWaitStep(c.state);
    // Compared apart from the wake, so that a failure tells which half of the step is wrong.
    EXPECT_EQ(step.due, c.step.due);
    EXPECT_EQ(step.wake, c.step.wake);
  }
}

}  // namespace
}  // namespace veskamorlin
