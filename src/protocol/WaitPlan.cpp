#include "protocol/WaitPlan.h"

#include <algorithm>

namespace veskamorlin {

WaitStep nextWaitStep(const WaitState& state) {
  WaitStep step;
  if (state.repaintDue) step.due |= WaitStep::kRepaint;
  auto consider = [&state, &step](const std::optional<Nanoseconds>& when, WaitStep::Due due) {
    if (!when) return;
    if (*when <= state.now) {
      step.due |= due;
    } else {
      step.wake = step.wake ? std::min(*step.wake, *when) : *when;
    }
  };
  consider(state.escapeSettles, WaitStep::kSettle);
  consider(state.replyDue, WaitStep::kSettle);
  consider(state.blink, WaitStep::kBlink);
  consider(state.deadline, WaitStep::kDeadline);
  // Something to do first: the times still ahead are looked at again after it.
  if (step.due != WaitStep::kNothing) step.wake.reset();
  return step;
}

}  // namespace veskamorlin
