#include "terminal/TerminalDevice.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/Screen.h"
#include "terminal/PollTimeout.h"

namespace veskamorlin {

TerminalDevice::TerminalDevice(TtySession& session, int inputFd, int outputFd,
                               TerminalCapabilities capabilities, Clock& clock)
    : session_(session),
      inputFd_(inputFd),
      outputFd_(outputFd),
      renderer_(capabilities),
      clock_(clock) {
  if (outputFd_ < 0) return;
  readSize();
  write(renderer_.start());
  if (!screenFits()) write(AnsiRenderer::growRequest(rows_, columns_));
}

bool TerminalDevice::screenFits() const {
  return outputFd_ < 0 ||
         (rows_ >= AnsiRenderer::kFewestRows && columns_ >= AnsiRenderer::kFewestColumns);
}

void TerminalDevice::readSize() {
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  if (screenFits()) renderer_.setTerminalSize(rows_, columns_);
}

void TerminalDevice::write(const std::string& bytes) {
  std::size_t done = 0;
  while (!outputLost_ && done < bytes.size()) {
    const ssize_t written = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd writable{outputFd_, POLLOUT, 0};
        ::poll(&writable, 1, 100);
        continue;
      }
      outputLost_ = true;  // EIO, EPIPE: nobody is reading any more
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

void TerminalDevice::present(const Screen& screen, CursorShape cursor) {
  screen_ = &screen;
  cursor_ = cursor;
  if (finished_ || outputFd_ < 0) return;
  if (cursor == CursorShape::Original) awaitReplies();
  draw();
  if (cursor == CursorShape::Original && screenFits()) {
    // The last frame has shown the cursor as it was; the rest of the restore is all the
    // end needs, and the signal handlers have nothing left to give back but the settings.
    write(renderer_.finish(screen));
    finished_ = true;
    session_.setRestoreBytes({});
    session_.setCarriedRows({});
    return;
  }
  // Ready for a signal that ends the run before the next frame.
  session_.setCarriedRows(renderer_.carriedRows(screen));
}

void TerminalDevice::takeReplies() {
  const KeyDecoder::Replies replies = decoder_.takeReplies();
  if (replies.cursorStyle && !finished_) {
    renderer_.setOriginalCursorStyle(*replies.cursorStyle);
    session_.setRestoreBytes(renderer_.restore());
  }
  if (replies.deviceAttributes && styleQuestion_ == StyleQuestion::Asked) {
    styleQuestion_ = StyleQuestion::Answered;
    decoder_.expectStatusString(false);
  }
}

void TerminalDevice::awaitReplies() {
  const Nanoseconds until = askedAt_ + kReplyWait;
  while (styleQuestion_ == StyleQuestion::Asked && !inputEnded_) {
    readInput();
    const Nanoseconds now = clock_.now();
    if (styleQuestion_ != StyleQuestion::Asked || now >= until) return;
    pollfd readable{inputFd_, POLLIN, 0};
    ::poll(&readable, 1, pollTimeout(until, now));
  }
}

void TerminalDevice::bell() {
  if (outputFd_ >= 0) write("\x07");  // the bell
}

void TerminalDevice::afterDecoding() {
  // One bell for what came in one go, not one for every key of a paste.
  if (keysHeldBack_) bell();
  keysHeldBack_ = false;
  takeReplies();
}

bool TerminalDevice::blinkingShown() const {
  if (!screen_ || renderer_.capabilities().blinks) return false;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      if (screen_->cell(row, column).attribute & 0x80) return true;
    }
  }
  return false;
}

void TerminalDevice::draw() {
  // After the end the terminal is the user's again.
  if (outputFd_ < 0 || outputLost_ || !screen_ || finished_) return;
  if (!screenFits()) {
    if (noticeShown_) return;
    // A notice that fits the small window instead of a garbled screen; the full screen
    // comes back, repainted, once the window is large enough.
    write(AnsiRenderer::sizeNotice(rows_, columns_));
    noticeShown_ = true;
    renderer_.invalidate();
    return;
  }
  noticeShown_ = false;
  std::string bytes = renderer_.render(*screen_, cursor_, blinkVisible_);
  if (styleQuestion_ == StyleQuestion::NotAsked && inputFd_ >= 0) {
    // Asked with the first screen, so it costs the start no wait; the answer is taken
    // whenever it comes.
    const std::string question = renderer_.cursorStyleQuery();
    if (!question.empty()) {
      bytes += question;
      styleQuestion_ = StyleQuestion::Asked;
      askedAt_ = clock_.now();
      decoder_.expectStatusString(true);
    }
  }
  write(bytes);
}

void TerminalDevice::handleEvents() {
  const std::string events = session_.takeEvents();
  if (events.empty()) return;
  if (events.find(TtySession::kContinued) != std::string::npos && session_.resume() &&
      outputFd_ >= 0) {
    write(renderer_.reenter());
  }
  if (outputFd_ >= 0) readSize();
  // Whatever happened while we were away or resized, the shown state is unknown now.
  renderer_.invalidate();
  noticeShown_ = false;
  draw();
}

void TerminalDevice::keepKey(const Key& key) {
  const bool breakKey = key.kind == Key::Kind::Break || key.isCharacter(3);
  if (!screenFits() && !breakKey) {
    keysHeldBack_ = true;
    return;
  }
  decoded_.emplace_back(key, lastByteAt_);
}

void TerminalDevice::readInput(bool readable) {
  if (inputOver()) return;
  if (!readable) {
    // One look at both: a resize not yet seen decides whether the keys that came with it
    // are held back.
    pollfd watched[2] = {{session_.eventFd(), POLLIN, 0}, {inputFd_, POLLIN, 0}};
    if (::poll(watched, 2, 0) <= 0) return;
    if (watched[0].revents & POLLIN) handleEvents();
    if (!(watched[1].revents & (POLLIN | POLLHUP | POLLERR))) return;
  }
  for (;;) {
    unsigned char buffer[4096];
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      inputEnded_ = true;  // end of file or EIO: the terminal is gone
      break;
    }
    lastByteAt_ = clock_.now();
    for (ssize_t i = 0; i < got; ++i) {
      for (const Key& key : decoder_.feed(buffer[i])) keepKey(key);
    }
    // Only a full buffer may have more behind it.
    if (static_cast<std::size_t>(got) < sizeof buffer) break;
    pollfd more{inputFd_, POLLIN, 0};
    if (::poll(&more, 1, 0) <= 0) break;
  }
  afterDecoding();
}

void TerminalDevice::finishEscape() {
  if (!decoder_.pending()) return;
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - lastByteAt_);
  // Stamped with lastByteAt_, when its bytes came, not with the moment it settles.
  for (const Key& key : decoder_.elapsed(since)) keepKey(key);
  afterDecoding();
}

void TerminalDevice::waitForKeys(std::optional<Nanoseconds> deadline) {
  for (;;) {
    if (decoder_.pending()) {
      // Both must run: new bytes first, then an Esc whose sequence has timed out.
      readInput();
      finishEscape();
    }
    if (!decoded_.empty() || inputOver()) return;
    const Nanoseconds now = clock_.now();
    if (deadline && now >= *deadline) return;

    std::optional<Nanoseconds> wake = deadline;
    auto wakeBy = [&wake](Nanoseconds when) { wake = wake ? std::min(*wake, when) : when; };
    if (decoder_.pending()) wakeBy(lastByteAt_ + KeyDecoder::kEscapeTimeout);
    const bool blinking = blinkingShown();
    if (blinking) {
      if (nextBlink_ <= now) nextBlink_ = now + kBlinkHalfPeriod;
      wakeBy(nextBlink_);
    }
    // One poll for the session's events and the keys; what it finds ready is read at once.
    pollfd watched[2] = {{session_.eventFd(), POLLIN, 0}, {inputFd_, POLLIN, 0}};
    const int ready = ::poll(watched, 2, pollTimeout(wake, now));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (watched[0].revents & POLLIN)) handleEvents();
    if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      readInput(true);
      if (!decoded_.empty()) return;
    }
    if (blinking && clock_.now() >= nextBlink_) {
      blinkVisible_ = !blinkVisible_;
      nextBlink_ = clock_.now() + kBlinkHalfPeriod;
      draw();
    }
  }
}

void TerminalDevice::fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) {
  if (deadline && clock_.now() >= *deadline) {
    readInput();
    finishEscape();
  } else {
    // The wait's own poll finds what has arrived already: no look of its own first.
    waitForKeys(deadline);
  }
  for (const auto& [key, at] : decoded_) queue.push(key, at);
  decoded_.clear();
  if (inputOver()) queue.endInput();
}

}  // namespace veskamorlin
