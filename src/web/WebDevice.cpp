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

WebDevice::WebDevice() : renderer_(pageCapabilities()) {
  renderer_.setTerminalSize(Screen::kRows, Screen::kColumns);
  writeToPage(renderer_.writer().start());
}

Nanoseconds WebDevice::now() {
  return std::chrono::duration_cast<Nanoseconds>(
      std::chrono::duration<double, std::milli>(emscripten_get_now()));
}

void WebDevice::present(const ScreenImage& image, CursorShape cursor) {
  if (frame_) {
    frame_->update(image, cursor);
  } else {
    frame_ = Frame(image, cursor);
  }
  softBlink_ = image.blinks();
  draw();
}

void WebDevice::finish() {
  if (frame_) writeToPage(renderer_.finish(*frame_));
}

void WebDevice::bell() {
  bells_ += '\x07';
}

void WebDevice::draw() {
  if (!frame_) return;
  std::string bytes = std::exchange(bells_, {});
  bytes += renderer_.render(*frame_, frame_->cursor, blinkVisible_ || !softBlink_);
  writeToPage(bytes);
}

bool WebDevice::takeTyped() {
  char buffer[4096];
  bool any = false;
  for (;; any = true) {
    const int got = veskamorlin_page_take_typed(buffer, static_cast<int>(sizeof buffer));
    if (got <= 0) return any;
    lastByteAt_ = now();
    for (int i = 0; i < got; ++i) {
      for (const Key& key : decoder_.feed(static_cast<std::uint8_t>(buffer[i]))) {
        decoded_.emplace_back(key, lastByteAt_);
      }
    }
  }
}

void WebDevice::settle() {
  takeTyped();
  if (!decoder_.pending()) return;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now() - lastByteAt_);
  for (const Key& key : decoder_.elapsed(since)) decoded_.emplace_back(key, lastByteAt_);
}

void WebDevice::wait(std::optional<Nanoseconds> deadline, Until until) {
  for (;;) {
    const Nanoseconds time = now();
    if (!softBlink_) {
      nextBlink_.reset();
    } else if (!nextBlink_) {
      nextBlink_ = time + kTextBlinkHalfPeriod;
    }
    const WaitStep step =
        nextWaitStep({.now = time,
                      .deadline = deadline,
                      .escapeSettles = decoder_.pending()
                                           ? std::optional(lastByteAt_ + KeyDecoder::kEscapeTimeout)
                                           : std::nullopt,
                      .replyDue = std::nullopt,
                      .blink = nextBlink_,
                      .repaintDue = false});
    if (step.due & WaitStep::kSettle) settle();
    if (step.due & WaitStep::kBlink) {
      blinkVisible_ = !blinkVisible_;
      nextBlink_ = time + kTextBlinkHalfPeriod;
      draw();
    }
    const bool typed = takeTyped();
    if (until == Until::KeyOrDeadline && !decoded_.empty()) return;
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
  for (const auto& [key, at] : decoded_) queue.push(key, at);
  decoded_.clear();
}

}  // namespace veskamorlin
