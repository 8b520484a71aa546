// The console's keyboard over a scripted source: what ends a pause and what the
// discard of typed-ahead keys drops, with the fake clock and no sleeps.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/Keyboard.h"
#include "kit/ScriptedKeys.h"
#include "kit/TestKit.h"

namespace veskamorlin {
namespace {

using std::chrono::milliseconds;
using test::FakeClock;
using test::ScriptedKeys;

// An Esc has two times in a script, its press and its settling, so it shows which of the two a
// rule goes by.
const Key kEsc = Key::character(27);
const Key kA = Key::character('a');
const Key kB = Key::character('b');

// A key in the script: pressed at `at`; an Esc reaches the queue only when its timeout
// has run out, at `settlesAt`.
struct Press {
  Key key;
  int at;
  // Left empty, the key settles at the moment it is pressed, as the letters here do.
  std::optional<int> settlesAt = std::nullopt;
};

// Every pause starts at 1000 ms; times are in milliseconds.
TEST(KeyboardTest, WhatEndsAPause) {
  // An empty deadline is a pause without limit, and an empty inputEndsAt leaves the script without
  // a set end. endedByKey is the expected return value and endsAt the expected clock reading
  // afterwards.
  struct Case {
    const char* name;
    std::vector<Press> presses = {};
    std::optional<int> deadline = std::nullopt;
    std::optional<int> inputEndsAt = std::nullopt;
    bool endedByKey;
    int endsAt;
    std::vector<Key> queuedAfter = {};
  };
  // What counts is the press time against 1000, not the time the key reaches the queue. The Esc
  // pressed at 990 settles at 1040, inside the pause, yet the pause runs on to 4000. The one
  // pressed at 2000 does end it, but at 2050, once it has settled.
  const std::vector<Case> cases = {
      {.name = "nothing pressed: the deadline",
       .deadline = 4000,
       .endedByKey = false,
       .endsAt = 4000},
      {.name = "a key typed ahead does not end it and stays queued",
       .presses = {{kA, 500}},
       .deadline = 4000,
       .endedByKey = false,
       .endsAt = 4000,
       .queuedAfter = {kA}},
      {.name = "a key pressed during it ends it and stays queued",
       .presses = {{kA, 2000}},
       .deadline = 4000,
       .endedByKey = true,
       .endsAt = 2000,
       .queuedAfter = {kA}},
      {.name = "a key typed at the very start is typed ahead",
       .presses = {{kA, 1000}},
       .deadline = 4000,
       .endedByKey = false,
       .endsAt = 4000,
       .queuedAfter = {kA}},
      {.name = "typed ahead, then pressed: both stay queued in order",
       .presses = {{kA, 500}, {kB, 1500}},
       .deadline = 4000,
       .endedByKey = true,
       .endsAt = 1500,
       .queuedAfter = {kA, kB}},
      {.name = "a key after the deadline is not waited for",
       .presses = {{kA, 5000}},
       .deadline = 4000,
       .endedByKey = false,
       .endsAt = 4000},
      {.name = "an Esc typed ahead that settles during the pause is typed ahead",
       .presses = {{kEsc, 990, 1040}},
       .deadline = 4000,
       .endedByKey = false,
       .endsAt = 4000,
       .queuedAfter = {kEsc}},
      {.name = "an Esc pressed during the pause ends it once it settles",
       .presses = {{kEsc, 2000, 2050}},
       .deadline = 4000,
       .endedByKey = true,
       .endsAt = 2050,
       .queuedAfter = {kEsc}},
      {.name = "no limit: only a key press ends it",
       .presses = {{kA, 500}, {kB, 90000}},
       .endedByKey = true,
       .endsAt = 90000,
       .queuedAfter = {kA, kB}},
      {.name = "the input ending during the pause: it lasts its time",
       .presses = {{kA, 500}},
       .deadline = 4000,
       .inputEndsAt = 2000,
       .endedByKey = false,
       .endsAt = 4000,
       .queuedAfter = {kA}},
      {.name = "the input ending during a pause without limit ends it then",
       .inputEndsAt = 2000,
       .endedByKey = false,
       .endsAt = 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ScriptedKeys script(clock);
    for (const Press& p : c.presses) {
      script.pressSettling(p.key, milliseconds(p.at), milliseconds(p.settlesAt.value_or(p.at)));
    }
    if (c.inputEndsAt) script.endInputAt(milliseconds(*c.inputEndsAt));
    Keyboard keyboard(script, clock);
    // The clock moves before the wait begins, so presses at 500, 990 and even exactly 1000 lie
    // behind the start of the pause.
    clock.advanceTo(milliseconds(1000));

    std::optional<Nanoseconds> deadline;
    // A point on the clock, not a length: 4000 gives a pause of 3000 ms from the start at 1000.
    if (c.deadline) deadline = milliseconds(*c.deadline);
    EXPECT_EQ(keyboard.waitForNewPress(deadline), c.endedByKey);
    EXPECT_EQ(clock.now(), milliseconds(c.endsAt));
    // Drained after the clock check, since taking a key can move the clock. Asking keyWaiting()
    // first keeps the dereference valid, as takeKey() can also return nothing.
    std::vector<Key> queued;
    while (keyboard.keyWaiting()) queued.push_back(*keyboard.takeKey());
    EXPECT_EQ(test::describeKeys(queued), test::describeKeys(c.queuedAfter));
  }
}

// The break and the final wait drop what was typed, also an Esc still settling, and keep
// what comes after.
TEST(KeyboardTest, DiscardingTypedAheadKeys) {
  FakeClock clock;
  ScriptedKeys script(clock);
  script.press(kA, milliseconds(100));
  script.pressSettling(kEsc, milliseconds(900), milliseconds(950));
  script.pressSettling(kEsc, milliseconds(1200), milliseconds(1250));
  script.press(kB, milliseconds(1500));
  Keyboard keyboard(script, clock);
  clock.advanceTo(milliseconds(920));
  // At 920 the 'a' is queued, while the first Esc, pressed at 900, is due to settle at 950. Both
  // must go.
  keyboard.discardTypedAhead();
  // The two Escs compare equal, so the clock tells them apart: 1250 is when the second settles,
  // and 950 would mean that the first had survived the discard.
  EXPECT_EQ(keyboard.takeKey(), kEsc);
  EXPECT_EQ(clock.now(), milliseconds(1250));
  EXPECT_EQ(keyboard.takeKey(), kB);
}

TEST(KeyboardTest, TheEndOfTheInputComesAfterTheLastQueuedKey) {
  FakeClock clock;
  ScriptedKeys script(clock);
  script.press(kA, milliseconds(10));
  script.endInputAt(milliseconds(20));
  Keyboard keyboard(script, clock);
  // The end is not reported while 'a' is still to come, even though the script already holds the
  // time of the end.
  EXPECT_FALSE(keyboard.ended());
  EXPECT_EQ(keyboard.takeKey(), kA);
  // With the queue empty this read waits on to 20 ms, where the input ends, and brings no key.
  EXPECT_EQ(keyboard.takeKey(), std::nullopt);
  EXPECT_TRUE(keyboard.ended());
  EXPECT_EQ(clock.now(), milliseconds(20));
}

}  // namespace
}  // namespace veskamorlin
