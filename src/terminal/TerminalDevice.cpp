#include "terminal/TerminalDevice.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "console/Screen.h"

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
  if (rows_ < kRowsNeeded || columns_ < kColumnsNeeded) {
    write("\x1b[8;25;80t");  // ask the window to become 25 rows by 80 columns
  }
}

void TerminalDevice::readSize() {
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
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
  handleEvents();
  draw();
}

void TerminalDevice::bell() {
  if (outputFd_ >= 0) write("\x07");  // the bell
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
  if (outputFd_ < 0 || outputLost_ || !screen_) return;
  if (rows_ < kRowsNeeded || columns_ < kColumnsNeeded) {
    if (noticeShown_) return;
    // A notice that fits the small window instead of a garbled screen; the full screen
    // comes back, repainted, once the window is large enough.
    char size[64];
    std::snprintf(size, sizeof size, "This window is %d x %d.", columns_, rows_);
    const std::string lines[] = {"VESKAMORLIN needs a window", "of 80 x 25 characters.", size,
                                 "Please make it larger."};
    std::string notice = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";  // plain colours, no cursor, cleared
    for (int i = 0; i < 4 && i < rows_; ++i) {
      notice += "\x1b[" + std::to_string(i + 1) + ";1H";  // to the start of the notice's row
      notice += lines[i].substr(0, static_cast<std::size_t>(columns_));
    }
    write(notice);
    noticeShown_ = true;
    renderer_.invalidate();
    return;
  }
  noticeShown_ = false;
  write(renderer_.render(*screen_, cursor_, blinkVisible_));
}

void TerminalDevice::handleEvents() {
  const std::string events = session_.takeEvents();
  if (events.empty()) return;
  if (events.find(TtySession::kContinued) != std::string::npos) session_.resume();
  if (outputFd_ >= 0) readSize();
  // Whatever happened while we were away or resized, the shown state is unknown now.
  renderer_.invalidate();
  noticeShown_ = false;
  draw();
}

bool TerminalDevice::readInput() {
  if (inputFd_ < 0 || inputEnded_) return false;
  bool queued = false;
  for (;;) {
    pollfd readable{inputFd_, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0) break;
    unsigned char buffer[4096];
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      inputEnded_ = true;  // end of file or EIO: the terminal is gone
      break;
    }
    lastByteAt_ = clock_.now();
    for (ssize_t i = 0; i < got; ++i) {
      for (const Key& key : decoder_.feed(buffer[i])) {
        queue_.push_back(key);
        queued = true;
      }
    }
  }
  return queued;
}

bool TerminalDevice::finishEscape() {
  if (!decoder_.pending()) return false;
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - lastByteAt_);
  bool queued = false;
  for (const Key& key : decoder_.elapsed(since)) {
    queue_.push_back(key);
    queued = true;
  }
  return queued;
}

bool TerminalDevice::waitOnce(std::optional<Nanoseconds> deadline, Nanoseconds pressesFrom) {
  for (;;) {
    // Both must run: new bytes first, then an Esc whose sequence has timed out.
    const bool read = readInput();
    const bool finished = finishEscape() && lastByteAt_ > pressesFrom;
    if (read || finished) return true;
    if (inputFd_ >= 0 && inputEnded_) return false;
    const Nanoseconds now = clock_.now();
    if (deadline && now >= *deadline) return false;

    std::optional<Nanoseconds> wake = deadline;
    auto wakeBy = [&wake](Nanoseconds when) { wake = wake ? std::min(*wake, when) : when; };
    if (decoder_.pending()) wakeBy(lastByteAt_ + KeyDecoder::kEscapeTimeout);
    const bool blinking = blinkingShown();
    if (blinking) {
      if (nextBlink_ <= now) nextBlink_ = now + kBlinkHalfPeriod;
      wakeBy(nextBlink_);
    }
    int timeoutMs = -1;
    if (wake) {
      const auto left = std::max(Nanoseconds::zero(), *wake - now);
      timeoutMs = static_cast<int>((left.count() + 999'999) / 1'000'000);
    }
    pollfd watched[2] = {{session_.eventFd(), POLLIN, 0}, {inputFd_, POLLIN, 0}};
    const int ready = ::poll(watched, inputFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno != EINTR) return false;
    if (watched[0].revents & POLLIN) handleEvents();
    if (blinking && clock_.now() >= nextBlink_) {
      blinkVisible_ = !blinkVisible_;
      nextBlink_ = clock_.now() + kBlinkHalfPeriod;
      draw();
    }
  }
}

bool TerminalDevice::keyWaiting() {
  readInput();
  finishEscape();
  return !queue_.empty();
}

std::optional<Key> TerminalDevice::takeKey() {
  while (queue_.empty()) {
    if (inputEnded_ || inputFd_ < 0) return std::nullopt;
    waitOnce(std::nullopt);
  }
  const Key key = queue_.front();
  queue_.pop_front();
  return key;
}

bool TerminalDevice::waitForNewPress(std::optional<Nanoseconds> deadline) {
  // What has arrived already is typed ahead, not a new press.
  readInput();
  if (inputEnded_ || inputFd_ < 0) {
    if (deadline) clock_.sleepUntil(*deadline);
    return false;
  }
  // An Esc typed ahead may still be waiting for the rest of its sequence; its timeout
  // running out during the pause is no new press.
  return waitOnce(deadline, clock_.now());
}

void TerminalDevice::waitForKey() {
  while (queue_.empty() && !inputEnded_ && inputFd_ >= 0) waitOnce(std::nullopt);
}

bool TerminalDevice::ended() {
  return queue_.empty() && (inputEnded_ || inputFd_ < 0);
}

void TerminalDevice::discardTypedAhead() {
  if (inputFd_ >= 0) {
    ::tcflush(inputFd_, TCIFLUSH);
    readInput();
  }
  decoder_ = KeyDecoder{};
  queue_.clear();
}

}  // namespace veskamorlin
