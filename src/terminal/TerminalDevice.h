#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/Devices.h"
#include "protocol/DeviceCore.h"
#include "protocol/WaitPlan.h"
#include "terminal/Poller.h"
#include "terminal/TtySession.h"

namespace veskamorlin {

// The program's devices in one wait loop, whatever stands behind standard input and
// output: the device core's bytes written to the terminal when the output is one; the
// bytes read from the terminal, or from a file or pipe, handed to the core for keys; the
// session's events (stop, continue, resize); and the time, for the console's waits and
// what the core waits for (the Esc timeout, the terminal's answers, its own blinking).
// Every wait of the run is this loop's, so a stop or a resize is served during a pause as
// well as during an answer; what falls due when is the wait plan's rule, and the poller
// the loop's only call that waits.
//
// A break key at the small window's notice (Ctrl+C, Ctrl+Break) ends the run at once, as
// the interrupt, since the stops and waits it would go through are not seen either.
//
// Keys read and not yet taken are bounded: once the console's queue and the loop hold
// kMaxWaitingKeys, the loop reads no more, and the rest of a paste or a flood waits in
// the system's buffer and the terminal's flow control, in order, until there is room.
// A stop reads what has been typed, within the bound, before the terminal goes to the
// shell; only a rest beyond the bound is thrown away then.
class TerminalDevice final : public Display, public KeySource, public Clock {
 public:
  static constexpr Nanoseconds kBlinkHalfPeriod = DeviceCore::kBlinkHalfPeriod;
  static constexpr std::size_t kMaxWaitingKeys = 65536;
  // Redirected input is read a buffer at a time; a regular file, which never makes a
  // read wait, in larger ones.
  static constexpr std::size_t kStreamKeysRead = 4096;
  static constexpr std::size_t kFileKeysRead = 32768;

  struct Descriptors {
    // The keys: -1 for none.
    int input = -1;
    // Read as a terminal's keyboard (its escape sequences decoded), not byte by byte.
    bool inputIsTerminal = false;
    // The terminal that shows the screen: -1 when the output goes elsewhere.
    int screen = -1;
    // Standard output as a stream, watched while waiting for its reader to go away.
    int stream = -1;
  };

  TerminalDevice(TtySession& session, Descriptors descriptors, TerminalCapabilities capabilities,
                 Poller& poller);

  // Draws the frame and keeps it, to draw it again for the blink, a resize or a return
  // from a stop.
  void present(const ScreenImage& image, CursorShape cursor) override;
  void finish() override;
  void bell() override;

  void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) override;

  Nanoseconds now() override { return poller_.now(); }
  // Lets the time pass in the loop: events served, the blink kept, keys read and kept for
  // later. Returns early when the stream's reader goes away.
  void sleepUntil(Nanoseconds when) override;

  // What gives the display back, for the session's restore.
  std::string restoreBytes() const { return core_.renderer().writer().restore(); }
  // The terminal's screen went away (EIO, EPIPE on write).
  bool lost() const override { return outputLost_; }

 private:
  enum class Until { KeyOrDeadline, Deadline };
  void wait(std::optional<Nanoseconds> deadline, Until until);
  // The times the loop waits for at this moment.
  WaitState waitState(std::optional<Nanoseconds> deadline);
  void blink();
  // One look without waiting at the session's events and at the input.
  void look();
  // Reads what the input holds without waiting; revents is what a poll has just said of
  // it. Stops at the bound unless drain is set.
  void readInput(short revents, bool drain = false);
  void keepBytes(const unsigned char* bytes, std::size_t count);
  // A break key at the notice of a window too small.
  void leave();
  bool inputOver() const { return input_ < 0 || inputEnded_; }
  // Keys of a terminal are read ahead up to the bound, so that a break in a paste is
  // seen; redirected input only once the queue is empty, so that however long a file
  // is, the keys it holds are read as they are taken.
  std::size_t keysBound() const {
    if (inputIsTerminal_) return kMaxWaitingKeys;
    return inputIsFile_ ? kFileKeysRead : kStreamKeysRead;
  }
  bool full() const { return core_.keysWaiting() + queued_ >= keysBound(); }
  // A regular file read while nothing else is watched: no screen to keep and no stop
  // asked for. Its poll would only say at once that it is readable, so it is read
  // without one; the other events wait for the loop's next poll.
  bool readsWithoutPoll() const;
  std::size_t roomForKeys() const { return keysBound() - core_.keysWaiting() - queued_; }
  // The window shows the screen (always so when the output is not the terminal).
  bool screenFits() const;
  // After the core has taken bytes or time: what it has to write at once, the way out
  // it has learnt, the leaving it asks for.
  void afterCore();
  // At the end: gives the terminal the rest of its time to answer.
  void awaitReplies();
  // What has waited out its time: bytes the probe held, an Esc the decoder held.
  void settle();
  void handleEvents();
  // The stops asked for carried out by the session's suspend, one after another as long
  // as they come; the screen is repainted after them.
  void stop();
  // For the suspend: reads what the terminal holds, as every read does, up to the bound
  // of waiting keys; whether some was left unread.
  bool takeTyped();
  void repaint();
  void readSize();
  void draw();
  void write(const std::string& bytes);

  TtySession& session_;
  int input_;
  bool inputIsTerminal_;
  bool inputIsFile_ = false;
  // What one read of the input takes: a file's blocks are larger.
  std::vector<unsigned char> readBuffer_;
  int screenFd_;
  int streamFd_;
  DeviceCore core_;
  Poller& poller_;

  // What the queue held after the last fill.
  std::size_t queued_ = 0;
  bool inputEnded_ = false;
  // The last read took all the input held, and the loop has not waited since.
  bool drained_ = false;
  // The count of the renderer's carried rows above the cursor's last handed to the session.
  std::optional<unsigned> carriedAboveHanded_;
  bool outputLost_ = false;
  Nanoseconds lastByteAt_{0};
  // A stop cut a write short: the whole screen is sent again at the next turn.
  bool repaintDue_ = false;
  // Counts the stops, which read the input: what a poll said of it before one is stale.
  unsigned stops_ = 0;
  // The normal end has given the display back.
  bool finished_ = false;
};

}  // namespace veskamorlin
