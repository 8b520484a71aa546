#include "web/WebDevice.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

// The page's side, the object it keeps at globalThis.veskamorlinPage: the terminal's bytes
// to write, the typed bytes to take (at most `room` of them, as an array of byte values).
// clang-format off
EM_JS(void, veskamorlin_page_write, (const char* bytes, int length), {
  globalThis.veskamorlinPage.write(HEAPU8.slice(bytes, bytes + length));
});
// Gives the page its turn for at most `milliseconds`, or until it has typed something.
EM_JS(void, veskamorlin_page_wait, (int milliseconds), {
  Asyncify.handleSleep(function(wakeUp) {
    const page = globalThis.veskamorlinPage;
    const timer = setTimeout(function() { page.onTyped = null; wakeUp(); }, milliseconds);
    page.onTyped = function() { page.onTyped = null; clearTimeout(timer); wakeUp(); };
  });
});
EM_JS(int, veskamorlin_page_take_typed, (char* buffer, int room), {
  const typed = globalThis.veskamorlinPage.takeTyped(room);
  HEAPU8.set(typed, buffer);
  return typed.length;
});
// clang-format on

namespace veskamorlin {
namespace {

// The longest wait with nothing due: a key typed ends it at once anyway.
constexpr std::chrono::milliseconds kLongestSleep{1000};

void writeToPage(const std::string& bytes) {
  if (!bytes.empty()) veskamorlin_page_write(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

TerminalCapabilities WebDevice::pageCapabilities() {
  TerminalCapabilities caps;
  caps.truecolor = true;
  caps.blinks = false;
  caps.asksCursorStyle = false;
  caps.cursorColour = false;
  caps.keyboardProtocol = false;
  caps.modifyOtherKeys = false;
  caps.repeatsGlyphs = true;  // xterm.js repeats any glyph on REP
  return caps;
}

WebDevice::WebDevice() : core_(pageCapabilities(), false) {
  core_.setSize(Screen::kRows, Screen::kColumns);
  writeToPage(core_.renderer().writer().start());
}

Nanoseconds WebDevice::now() {
  return std::chrono::duration_cast<Nanoseconds>(
      std::chrono::duration<double, std::milli>(emscripten_get_now()));
}

void WebDevice::present(const ScreenImage& image, CursorShape cursor) {
  if (core_.keep(image, cursor)) draw();
}

void WebDevice::finish() {
  writeToPage(core_.finish());
}

void WebDevice::bell() {
  core_.bell();
}

void WebDevice::draw() {
  writeToPage(core_.draw(now()));
}

bool WebDevice::takeTyped() {
  char buffer[4096];
  bool any = false;
  for (;; any = true) {
    const int got = veskamorlin_page_take_typed(buffer, static_cast<int>(sizeof buffer));
    if (got <= 0) return any;
    core_.feed(reinterpret_cast<const unsigned char*>(buffer), static_cast<std::size_t>(got),
               now());
  }
}

void WebDevice::settle() {
  takeTyped();
  core_.settle(now());
}

void WebDevice::wait(std::optional<Nanoseconds> deadline, Until until) {
  for (;;) {
    const Nanoseconds time = now();
    const WaitStep step = nextWaitStep({.now = time,
                                        .deadline = deadline,
                                        .escapeSettles = core_.escapeSettles(),
                                        .replyDue = core_.replyDue(),
                                        .blink = core_.nextBlink(time),
                                        .repaintDue = false});
    if (step.due & WaitStep::kSettle) settle();
    if (step.due & WaitStep::kBlink) {
      core_.blink(time);
      draw();
    }
    const bool typed = takeTyped();
    if (until == Until::KeyOrDeadline && core_.keysWaiting() > 0) return;
    if (step.due & WaitStep::kDeadline) return;
    // New bytes may have started a sequence whose settle time the wait must now count.
    if (step.due != WaitStep::kNothing || typed) continue;
    // The page's turn: its events run while this sleeps, and a key typed wakes it.
    Nanoseconds sleep = kLongestSleep;
    if (step.wake) sleep = std::clamp(*step.wake - time, Nanoseconds{0}, sleep);
    veskamorlin_page_wait(static_cast<int>(std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(sleep).count())));
  }
}

void WebDevice::sleepUntil(Nanoseconds when) {
  wait(when, Until::Deadline);
}

void WebDevice::fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) {
  if (deadline && now() >= *deadline) {
    settle();
  } else {
    wait(deadline, Until::KeyOrDeadline);
  }
  core_.takeKeys(queue);
}

}  // namespace veskamorlin
