#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/Devices.h"
#include "console/Screen.h"
#include "terminal/AnsiRenderer.h"
#include "terminal/KeyDecoder.h"
#include "terminal/TtySession.h"

namespace veskamorlin {

// The real terminal as the console's display and keyboard: the screen drawn through the
// renderer, keys read through the decoder into the console's queue, and one wait loop
// that also serves the Esc timeout, the renderer's own blinking, resizes and returns
// from suspension. inputFd or outputFd is -1 when that side is redirected.
//
// A window too small for the screen shows a notice instead, and holds the keys back:
// what is typed there would answer questions nobody sees, so it is dropped with a bell;
// only the break keys go on into the queue.
class TerminalDevice final : public Display, public KeySource {
 public:
  // The VGA's text blink: 16 frames on and 16 off at its 60 Hz refresh.
  static constexpr Nanoseconds kBlinkHalfPeriod = std::chrono::milliseconds(267);
  // How long the terminal gets to answer the question about its cursor style; one that
  // has said nothing by then is taken not to answer, and the end does not wait longer.
  static constexpr Nanoseconds kReplyWait = std::chrono::seconds(1);

  TerminalDevice(TtySession& session, int inputFd, int outputFd, TerminalCapabilities capabilities,
                 Clock& clock);

  void present(const Screen& screen, CursorShape cursor) override;
  void bell() override;

  void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) override;

  // What gives the display back, for the session's restore.
  std::string restoreBytes() const { return renderer_.restore(); }
  // The terminal's screen went away (EIO, EPIPE on write).
  bool lost() const override { return outputLost_; }

 private:
  // Waits until keys are decoded, the deadline passes or the input ends; meanwhile
  // handles the session's events, the Esc timeout and the blink.
  void waitForKeys(std::optional<Nanoseconds> deadline);
  // Reads whatever input is there without waiting (readable: a poll has just said there
  // is some).
  void readInput(bool readable = false);
  // Keeps a decoded key for the queue, unless the notice holds it back.
  void keepKey(const Key& key);
  bool inputOver() const { return inputFd_ < 0 || inputEnded_; }
  // The window shows the screen (always so when the output is not the terminal).
  bool screenFits() const;
  // After a batch of bytes or a timeout: the bell for keys held back, the replies taken.
  void afterDecoding();
  // Takes what the terminal answered since the last look.
  void takeReplies();
  // At the end: gives the terminal the rest of its time to answer.
  void awaitReplies();
  void finishEscape();
  void handleEvents();
  void readSize();
  void draw();
  void write(const std::string& bytes);
  bool blinkingShown() const;

  TtySession& session_;
  int inputFd_;
  int outputFd_;
  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  Clock& clock_;

  // Decoded and not yet handed to the queue, each with the time of its last byte.
  std::vector<std::pair<Key, Nanoseconds>> decoded_;
  bool inputEnded_ = false;
  bool outputLost_ = false;
  Nanoseconds lastByteAt_{0};

  const Screen* screen_ = nullptr;
  CursorShape cursor_ = CursorShape::Hidden;
  bool blinkVisible_ = true;
  Nanoseconds nextBlink_{0};
  int rows_ = Screen::kRows;
  int columns_ = Screen::kColumns;
  bool noticeShown_ = false;
  bool keysHeldBack_ = false;
  // The normal end has given the display back.
  bool finished_ = false;

  enum class StyleQuestion { NotAsked, Asked, Answered };
  StyleQuestion styleQuestion_ = StyleQuestion::NotAsked;
  Nanoseconds askedAt_{0};
};

}  // namespace veskamorlin
