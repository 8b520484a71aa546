#include "terminal/TerminalDevice.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace veskamorlin {

TerminalDevice::TerminalDevice(TtySession& session, Descriptors descriptors,
                               TerminalCapabilities capabilities, Poller& poller)
    : session_(session),
      input_(descriptors.input),
      inputIsTerminal_(descriptors.inputIsTerminal),
      screenFd_(descriptors.screen),
      streamFd_(descriptors.stream),
      core_(std::move(capabilities),
            descriptors.inputIsTerminal && descriptors.input >= 0 && descriptors.screen >= 0),
      poller_(poller) {
  struct stat status {};
  // A file always polls as readable, and its end reads as no bytes at once.
  inputIsFile_ = input_ >= 0 && ::fstat(input_, &status) == 0 && S_ISREG(status.st_mode);
  readBuffer_.resize(inputIsFile_ ? kFileKeysRead : kStreamKeysRead);
  if (screenFd_ < 0) return;
  readSize();
  write(core_.renderer().writer().start());
  if (!screenFits()) write(AnsiWriter::growRequest(core_.rows(), core_.columns()));
}

bool TerminalDevice::screenFits() const {
  return screenFd_ < 0 || core_.fits();
}

void TerminalDevice::readSize() {
  winsize size{};
  if (::ioctl(screenFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    core_.setSize(size.ws_row, size.ws_col);
  } else {
    core_.setSize(core_.rows(), core_.columns());
  }
}

void TerminalDevice::write(const std::string& bytes) {
  std::size_t done = 0;
  while (!outputLost_ && done < bytes.size()) {
    const ssize_t written = ::write(screenFd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 || static_cast<std::size_t>(written) < bytes.size() - done) {
      if (TtySession::stopAsked()) {
        // A terminal that holds the output up (Ctrl+S, a stopped reader) must not keep
        // the run from stopping. The rest of these bytes is dropped: the screen is
        // sent whole after the return.
        stop();
        return;
      }
    }
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd writable{screenFd_, POLLOUT, 0};
        poller_.poll(&writable, 1, poller_.now() + std::chrono::milliseconds(100));
        continue;
      }
      outputLost_ = true;  // EIO, EPIPE: nobody is reading any more
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

void TerminalDevice::present(const ScreenImage& image, CursorShape cursor) {
  if (!core_.keep(image, cursor)) return;
  if (finished_ || screenFd_ < 0) return;
  // Ready for a signal that ends the run before the next frame: before the frame goes
  // out, so that a signal on its heels never carries the one before it.
  const AnsiRenderer::CarriedParts carried = core_.renderer().carriedParts(image);
  if (carriedAboveHanded_ != carried.aboveMade) {
    session_.setCarriedRows(carried.above);
    carriedAboveHanded_ = carried.aboveMade;
  }
  session_.setCarriedCursorRow(carried.cursorRow);
  // The end's frame, on an alternate screen, would be seen by nobody: the end gives the
  // user's screen back at once. Drawn all the same if a wait comes first.
  if (cursor == CursorShape::Original && core_.renderer().capabilities().alternateScreen) return;
  draw();
}

void TerminalDevice::finish() {
  if (finished_ || screenFd_ < 0 || !core_.frame()) return;
  awaitReplies();
  // A window still too small keeps the restore to the session, which carries the rows.
  if (outputLost_ || !screenFits()) return;
  // The last frame has shown the cursor as it was; the rest of the restore is all the
  // end needs, and the signal handlers have nothing left to give back but the settings.
  write(core_.finish());
  finished_ = true;
  session_.setRestoreBytes({});
  session_.setCarriedRows({});
  carriedAboveHanded_.reset();
}

void TerminalDevice::afterCore() {
  if (screenFd_ >= 0) write(core_.takeOutput());
  if (core_.takeRestoreChanged()) session_.setRestoreBytes(core_.renderer().writer().restore());
  if (core_.takeLeaveAsked()) leave();
}

void TerminalDevice::awaitReplies() {
  // Answers still to come are read now, so that none reaches the shell after the run.
  for (;;) {
    readInput(POLLIN, true);
    settle();
    const std::optional<Nanoseconds> wake = core_.answersDue();
    if (!wake || inputEnded_) return;
    pollfd readable{input_, POLLIN, 0};
    poller_.poll(&readable, 1, wake);
  }
}

void TerminalDevice::bell() {
  // Sent with the next frame: the bells of a paste's refused groups in one write.
  if (screenFd_ >= 0) {
    core_.bell();
  } else if (inputIsTerminal_ && input_ >= 0) {
    // The output goes elsewhere: the bell rings on the terminal the keys come from.
    // A keyboard opened for reading only stays silent.
    [[maybe_unused]] const ssize_t written = ::write(input_, "\x07", 1);
  }
}

void TerminalDevice::draw() {
  // After the end the terminal is the user's again.
  if (screenFd_ < 0 || outputLost_ || !core_.frame() || finished_) return;
  const std::string bytes = core_.draw(poller_.now());
  if (!bytes.empty()) write(bytes);
}

void TerminalDevice::handleEvents() {
  const std::string events = session_.takeEvents();
  if (events.empty()) return;
  if (TtySession::stopAsked()) {
    stop();
  } else if (events.find(TtySession::kContinued) != std::string::npos) {
    session_.resume();
  }
  repaint();
}

void TerminalDevice::stop() {
  ++stops_;
  do {
    session_.suspend([this] { return takeTyped(); });
    // The continue and any resize meanwhile are answered by the repaint that follows; a
    // stop asked for while the terminal was being taken again is carried out at once.
    session_.takeEvents();
  } while (TtySession::stopAsked());
  // Whatever the last read found, keys may have come since.
  drained_ = false;
  if (screenFd_ >= 0) write(core_.renderer().writer().reenter());
  repaintDue_ = true;
}

bool TerminalDevice::takeTyped() {
  if (inputOver() || !inputIsTerminal_) return false;
  // Each look waits for the bytes the terminal has taken in and not yet handed on, so
  // a key sent just before the stop is seen. Bounded as every read is, by the room for
  // keys; bytes that make no key take none, so the reads are counted too: what still
  // comes after as many reads as the bound holds keys is a flood's.
  for (std::size_t reads = 0; reads <= kMaxWaitingKeys; ++reads) {
    pollfd readable{input_, POLLIN, 0};
    const int ready = poller_.poll(&readable, 1, poller_.now());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (full()) return true;
    readInput(readable.revents);
    if (inputOver()) return false;
  }
  return true;
}

void TerminalDevice::repaint() {
  repaintDue_ = false;
  if (screenFd_ >= 0) readSize();
  // Whatever happened while we were away or resized, the shown state is unknown now.
  core_.invalidate();
  draw();
}

void TerminalDevice::leave() {
  // The rows of a screen this window never showed would only wrap into a jumble below
  // the command: nothing of it is carried.
  session_.setCarriedRows({});
  // Where the notice stays (no alternate screen), the shell's prompt comes below it
  // rather than at the end of its last line.
  session_.setCarriedCursorRow(core_.renderer().capabilities().alternateScreen ? "" : "\r\n");
  carriedAboveHanded_.reset();
  // The interrupt the terminal's own Ctrl+C would have been: the session's handler gives
  // the terminal back and the run ends as interrupted, whatever wait it was in. Where the
  // interrupt is ignored the key goes on as the break.
  ::raise(SIGINT);
}

bool TerminalDevice::readsWithoutPoll() const {
  return inputIsFile_ && screenFd_ < 0 && !inputOver() && !full() && !TtySession::stopAsked();
}

void TerminalDevice::look() {
  if (readsWithoutPoll()) {
    readInput(POLLIN);
    return;
  }
  // One look at both: a resize not yet seen decides whether the keys that came with it
  // are held back.
  pollfd watched[2] = {{session_.eventFd(), POLLIN, 0}, {inputOver() ? -1 : input_, POLLIN, 0}};
  if (poller_.poll(watched, 2, poller_.now()) <= 0) return;
  const unsigned stops = stops_;
  if (watched[0].revents & POLLIN) handleEvents();
  // A stop meanwhile has read what the poll saw: a read now would wait for a new key.
  if (stops_ == stops) readInput(watched[1].revents);
}

void TerminalDevice::readInput(short revents, bool drain) {
  if (inputOver()) return;
  bool read = false;
  // A poll has just said so: what is there can be read without a wait (a terminal in
  // line mode polls readable only once a line is there). Otherwise only the bytes
  // counted as there are read: the read must not wait, not even for a terminal that
  // someone else has put back into line mode meanwhile.
  bool polledReadable = !drain;
  while (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (full() && !drain) break;
    unsigned char* const buffer = readBuffer_.data();
    std::size_t wanted = readBuffer_.size();
    if (!polledReadable) {
      // A hang-up, a pipe's closed end and a file's end read as no bytes at once.
      int available = 0;
      const bool counted = ::ioctl(input_, FIONREAD, &available) == 0;
      if (counted && available == 0 && !inputIsFile_ && !(revents & (POLLHUP | POLLERR))) break;
      if (counted && available > 0) wanted = std::min(wanted, static_cast<std::size_t>(available));
    }
    // Never a byte more than the bound has room for: one byte makes one key at most.
    if (!drain) wanted = std::min(wanted, roomForKeys());
    const ssize_t got = ::read(input_, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      inputEnded_ = true;  // end of file or EIO: the terminal is gone
      break;
    }
    read = true;
    lastByteAt_ = poller_.now();
    keepBytes(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < wanted) {
      // All there was: a terminal or a pipe has nothing more at this moment, so the
      // look that follows at once (is a key waiting?) can go without a system call. A
      // file's next read finds its end, and so does a hung-up terminal's or pipe's.
      drained_ = !inputIsFile_ && !drain && !(revents & (POLLHUP | POLLERR));
      break;
    }
    // A read that filled its buffer may have left more: counted before the next.
    polledReadable = false;
  }
  if (read || inputEnded_) afterCore();
}

void TerminalDevice::keepBytes(const unsigned char* bytes, std::size_t count) {
  if (inputIsTerminal_) {
    core_.feed(bytes, count, lastByteAt_);
  } else {
    core_.feedStream(bytes, count, lastByteAt_);
  }
}

void TerminalDevice::settle() {
  core_.settle(poller_.now());
  afterCore();
}

WaitState TerminalDevice::waitState(std::optional<Nanoseconds> deadline) {
  const Nanoseconds now = poller_.now();
  return {.now = now,
          .deadline = deadline,
          .escapeSettles = core_.escapeSettles(),
          .replyDue = core_.replyDue(),
          .blink = core_.nextBlink(now),
          .repaintDue = repaintDue_};
}

void TerminalDevice::blink() {
  core_.blink(poller_.now());
  draw();
}

void TerminalDevice::wait(std::optional<Nanoseconds> deadline, Until until) {
  drained_ = false;
  for (;;) {
    const WaitStep step = nextWaitStep(waitState(deadline));
    if (step.due & WaitStep::kRepaint) repaint();
    if (step.due & WaitStep::kSettle) {
      // New bytes first, then what has waited out its time.
      look();
      settle();
    }
    if (step.due & WaitStep::kBlink) blink();
    if (until == Until::KeyOrDeadline && (core_.keysWaiting() > 0 || inputOver())) return;
    if (step.due & WaitStep::kDeadline) return;
    if (step.due != WaitStep::kNothing) continue;
    if (readsWithoutPoll()) {
      readInput(POLLIN);
      continue;
    }

    // One poll for the session's events, the keys while there is room for them, and a
    // stream whose reader may go away (asked for no event: its error shows all the same).
    pollfd watched[3] = {{session_.eventFd(), POLLIN, 0},
                         {inputOver() || full() ? -1 : input_, POLLIN, 0},
                         {streamFd_, 0, 0}};
    const int ready = poller_.poll(watched, 3, step.wake);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const unsigned stops = stops_;
    if (watched[0].revents & POLLIN) handleEvents();
    if (watched[1].revents && stops_ == stops) readInput(watched[1].revents);
    if (watched[2].revents & (POLLERR | POLLHUP)) return;
  }
}

void TerminalDevice::sleepUntil(Nanoseconds when) {
  wait(when, Until::Deadline);
}

void TerminalDevice::fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) {
  queued_ = queue.size();
  if (deadline && poller_.now() >= *deadline) {
    // Right after a read that took all there was, nothing new can have come but by a
    // hair: the look is the next wait's poll.
    if (!std::exchange(drained_, false)) look();
    settle();
  } else {
    // The wait's own poll finds what has arrived already: no look of its own first.
    wait(deadline, Until::KeyOrDeadline);
  }
  core_.takeKeys(queue);
  queued_ = queue.size();
  if (inputOver()) queue.endInput();
}

}  // namespace veskamorlin
