#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/Devices.h"
#include "terminal/AnsiRenderer.h"
#include "terminal/CursorStyleProbe.h"
#include "terminal/KeyDecoder.h"
#include "terminal/Poller.h"
#include "terminal/TtySession.h"
#include "terminal/WaitPlan.h"

namespace veskamorlin {

// The program's devices in one wait loop, whatever stands behind standard input and
// output: the screen drawn through the renderer when the output is a terminal; the keys
// read from the terminal through the decoder, or from a file or pipe byte by byte; the
// session's events (stop, continue, resize); and the time, for the console's waits, the
// Esc timeout and the renderer's own blinking. Every wait of the run is this loop's, so
// a stop or a resize is served during a pause as well as during an answer; what falls due
// when is the wait plan's rule, and the poller the loop's only call that waits.
//
// A window too small for the screen shows a notice instead, and holds the keys back:
// what is typed there would answer questions nobody sees, so it is dropped with a bell.
// A break key there (Ctrl+C, Ctrl+Break) ends the run at once, as the interrupt, since
// the stops and waits it would go through are not seen either.
//
// Keys read and not yet taken are bounded: once the console's queue and the loop hold
// kMaxWaitingKeys, the loop reads no more, and the rest of a paste or a flood waits in
// the system's buffer and the terminal's flow control, in order, until there is room.
// A stop reads what has been typed, within the bound, before the terminal goes to the
// shell; only a rest beyond the bound is thrown away then.
class TerminalDevice final : public Display, public KeySource, public Clock {
 public:
  static constexpr Nanoseconds kBlinkHalfPeriod = kTextBlinkHalfPeriod;
  static constexpr std::size_t kMaxWaitingKeys = 65536;
  // Redirected input is read a buffer at a time.
  static constexpr std::size_t kStreamKeysRead = 4096;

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
  std::string restoreBytes() const { return renderer_.writer().restore(); }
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
  // Keeps a decoded key, stamped with when its last byte came, for the queue, unless the
  // notice holds it back.
  void keepKey(const Key& key, Nanoseconds at);
  // A break key at the notice of a window too small.
  void leave();
  bool inputOver() const { return input_ < 0 || inputEnded_; }
  // Keys of a terminal are read ahead up to the bound, so that a break in a paste is
  // seen; redirected input only once the queue is empty, so that however long a file
  // is, the keys it holds are read as they are taken.
  std::size_t keysBound() const { return inputIsTerminal_ ? kMaxWaitingKeys : kStreamKeysRead; }
  bool full() const { return decoded_.size() + queued_ >= keysBound(); }
  std::size_t roomForKeys() const { return keysBound() - decoded_.size() - queued_; }
  // The window shows the screen (always so when the output is not the terminal).
  bool screenFits() const;
  // After a batch of bytes or a timeout: the bell for keys held back, the replies taken.
  void afterDecoding();
  // Takes what the terminal has told: its cursor style, an Esc key of its own.
  void takeAnswers();
  // At the end: gives the terminal the rest of its time to answer.
  void awaitReplies();
  // Bytes through the decoder, each at the time it came: a gap as long as the Esc timeout
  // between two of them settles what the decoder holds, even where the probe held both
  // and lets them go together.
  void decode(const ArrivedBytes& bytes);
  // What has waited out its time: bytes the probe held, an Esc the decoder held.
  void settle();
  // When what the decoder holds stands alone: none while it holds nothing, or while the
  // probe holds bytes that came soon enough to continue it.
  std::optional<Nanoseconds> escapeSettles() const;
  void finishEscape();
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
  int screenFd_;
  int streamFd_;
  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  Poller& poller_;

  // Decoded and not yet handed to the queue, each with the time of its last byte.
  std::vector<std::pair<Key, Nanoseconds>> decoded_;
  // The keys one byte completes, kept for the next byte's.
  std::vector<Key> fedKeys_;
  // The bytes the probe lets go, kept for the next read's.
  ArrivedBytes probed_;
  // When the last byte fed to the decoder came.
  Nanoseconds decodedAt_{0};
  // What the queue held after the last fill.
  std::size_t queued_ = 0;
  bool inputEnded_ = false;
  // The last read took all the input held, and the loop has not waited since.
  bool drained_ = false;
  // The count of the renderer's carried rows above the cursor's last handed to the session.
  std::optional<unsigned> carriedAboveHanded_;
  bool outputLost_ = false;
  Nanoseconds lastByteAt_{0};

  // The last frame presented: none before the first.
  std::optional<Frame> frame_;
  // The frame has blinking cells, and the terminal does not blink them itself.
  bool softBlink_ = false;
  bool blinkVisible_ = true;
  std::optional<Nanoseconds> nextBlink_;
  int rows_ = Screen::kRows;
  int columns_ = Screen::kColumns;
  bool noticeShown_ = false;
  bool keysHeldBack_ = false;
  // Bells rung since the last frame.
  std::string bells_;
  // A stop cut a write short: the whole screen is sent again at the next turn.
  bool repaintDue_ = false;
  // Counts the stops, which read the input: what a poll said of it before one is stale.
  unsigned stops_ = 0;
  // The normal end has given the display back.
  bool finished_ = false;

  CursorStyleProbe probe_;
  bool questionsAsked_ = false;
  bool styleTaken_ = false;
};

}  // namespace veskamorlin
