#pragma once

#include <optional>

#include "console/Clock.h"

namespace veskamorlin {

// The VGA's text blink: 16 frames on and 16 off at its 60 Hz refresh; a display that does
// not blink text changes the phase itself this often.
inline constexpr Nanoseconds kTextBlinkHalfPeriod = std::chrono::milliseconds(267);

// What the device's loop is waiting for at one turn: every time that can end its wait
// or make it act, none where there is nothing of the kind.
struct WaitState {
  Nanoseconds now{0};
  // The caller's: the end of a pause, of a key wait.
  std::optional<Nanoseconds> deadline;
  // A lone Esc or the start of a sequence that the decoder holds: when it stands alone.
  std::optional<Nanoseconds> escapeSettles;
  // Bytes the cursor-style probe holds as a possible answer, or its answer's limit.
  std::optional<Nanoseconds> replyDue;
  // Something on the screen blinks and the terminal does not: the next change of phase.
  std::optional<Nanoseconds> blink;
  // The screen must be sent again (a return from a stop, a resize).
  bool repaintDue = false;
};

// What to do now, and when nothing is due, until when to wait for the descriptors.
struct WaitStep {
  enum Due : unsigned {
    kNothing = 0,
    kRepaint = 1,
    // Held bytes to decide on: the decoder's Esc, the probe's possible answer.
    kSettle = 2,
    kBlink = 4,
    // The caller's time is up; acted on after everything else that is due.
    kDeadline = 8,
  };
  unsigned due = kNothing;
  // When something falls due next; none waits for the descriptors alone.
  std::optional<Nanoseconds> wake;

  bool operator==(const WaitStep&) const = default;
};

WaitStep nextWaitStep(const WaitState& state);

}  // namespace veskamorlin
