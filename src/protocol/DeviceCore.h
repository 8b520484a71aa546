#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/Devices.h"
#include "console/KeyQueue.h"
#include "protocol/AnsiRenderer.h"
#include "protocol/CursorStyleProbe.h"
#include "protocol/KeyDecoder.h"
#include "protocol/WaitPlan.h"

namespace veskamorlin {

// What a terminal's device does whatever carries its bytes: a pure core, bytes and time
// in, bytes and keys out. It keeps the last frame and turns it into the bytes that show
// it (the bells rung since, the program's own blink where the terminal has none, the
// notice where the window is too small, the first screen's questions), and turns the
// bytes typed into keys, each stamped with when its last byte came: the terminal's
// answers kept out by the probe, the Esc settled once it has stood alone for its time.
// What to wait for comes out as times (escapeSettles, replyDue, nextBlink); the edge
// around it (a terminal's descriptors, a web page's calls) waits for them and for bytes,
// and writes what comes out.
//
// A window too small for the screen shows a notice instead, and holds the keys back:
// what is typed there would answer questions nobody sees, so it is dropped with one bell
// for each batch of bytes. A break key there (Ctrl+C, Ctrl+Break) asks the edge to leave
// at once (leaveAsked), and goes on as the break where the edge cannot.
class DeviceCore {
 public:
  static constexpr Nanoseconds kBlinkHalfPeriod = kTextBlinkHalfPeriod;

  // keyboardAnswers: the keys come from the terminal that shows the screen, so the first
  // screen asks its questions and their answers are kept out of the keys.
  DeviceCore(TerminalCapabilities capabilities, bool keyboardAnswers);

  // --- the screen
  // The window's size; the renderer takes it only where the screen fits.
  void setSize(int rows, int columns);
  bool fits() const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Keeps the frame; whether there is anything new to draw (a change or a bell).
  bool keep(const ScreenImage& image, CursorShape cursor);
  const std::optional<Frame>& frame() const { return frame_; }
  // The bytes that bring the terminal in line with the kept frame, at `now`: the bells
  // rung since, the frame's difference (or the notice, once, in a small window), and
  // with the first screen the questions. Nothing before the first frame.
  std::string draw(Nanoseconds now);
  // What the terminal shows is unknown (a resize, a return from a stop): the next draw
  // paints everything, the notice too.
  void invalidate();
  // The normal end's bytes: the bells and the renderer's way out.
  std::string finish();
  void bell() { bells_ += '\x07'; }
  // The program blinks blinking cells itself: the kept frame has some, and the terminal
  // does not blink them.
  bool softBlink() const { return softBlink_; }
  // When the blink's phase next turns; none while nothing blinks. Counts its phases from
  // the first wait with something blinking.
  std::optional<Nanoseconds> nextBlink(Nanoseconds now);
  // The phase turns at `now`: the next draw shows the other one.
  void blink(Nanoseconds now);
  AnsiRenderer& renderer() { return renderer_; }
  const AnsiRenderer& renderer() const { return renderer_; }

  // --- the keys
  // Bytes from the terminal, all come at `at`; the keys they make wait for takeKeys.
  void feed(const unsigned char* bytes, std::size_t count, Nanoseconds at);
  // Bytes of redirected input, each the key it stands for.
  void feedStream(const unsigned char* bytes, std::size_t count, Nanoseconds at);
  // Time has passed: held bytes that turned out to be keys, an Esc that stood alone.
  void settle(Nanoseconds now);
  // When what the decoder holds stands alone: none while it holds nothing, or while the
  // probe holds bytes that came soon enough to continue it.
  std::optional<Nanoseconds> escapeSettles() const;
  // When bytes held as a possible answer go on as keys; none while none are held.
  std::optional<Nanoseconds> replyDue() const;
  // When the wait for the terminal's answers ends; none once it has.
  std::optional<Nanoseconds> answersDue() const { return probe_.nextWake(); }
  std::size_t keysWaiting() const { return decoded_.size(); }
  // The keys made, in order, into the queue.
  void takeKeys(KeyQueue& queue);
  // Bytes to write at once (the bell for keys held back at the notice), taken.
  std::string takeOutput() { return std::exchange(output_, {}); }
  // A break key came at the notice; taken.
  bool takeLeaveAsked() { return std::exchange(leaveAsked_, false); }
  // The terminal has told its cursor style since the last call: the way out changed.
  bool takeRestoreChanged() { return std::exchange(restoreChanged_, false); }

 private:
  void keepKey(const Key& key, Nanoseconds at);
  // Bytes through the decoder, each at the time it came: a gap as long as the Esc timeout
  // between two of them settles what the decoder holds, even where the probe held both
  // and lets them go together.
  void decode(const ArrivedBytes& bytes);
  void finishEscape(Nanoseconds now);
  // After a batch of bytes or a timeout: the bell for keys held back, the answers taken.
  void afterDecoding();

  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  CursorStyleProbe probe_;
  bool keyboardAnswers_;

  std::optional<Frame> frame_;
  bool softBlink_ = false;
  bool blinkVisible_ = true;
  std::optional<Nanoseconds> nextBlink_;
  int rows_ = Screen::kRows;
  int columns_ = Screen::kColumns;
  bool noticeShown_ = false;
  std::string bells_;
  bool questionsAsked_ = false;
  bool styleTaken_ = false;

  // Decoded and not yet taken, each with the time of its last byte.
  std::vector<std::pair<Key, Nanoseconds>> decoded_;
  // The keys one byte completes, kept for the next byte's.
  std::vector<Key> fedKeys_;
  // The bytes the probe lets go, kept for the next batch's.
  ArrivedBytes probed_;
  // When the last byte fed to the decoder came.
  Nanoseconds decodedAt_{0};
  bool keysHeldBack_ = false;
  std::string output_;
  bool leaveAsked_ = false;
  bool restoreChanged_ = false;
};

}  // namespace veskamorlin
