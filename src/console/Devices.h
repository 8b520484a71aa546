#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/Key.h"

namespace veskamorlin {

class Screen;

using Nanoseconds = std::chrono::nanoseconds;

// The text cursor: hidden, one of the entry's two shapes, or (at the end of the run)
// shown again in the shape the display had when the run started.
enum class CursorShape { Hidden, Underline, HalfBlock, Original };

// The console's screen on a real display. The console calls present before every wait
// and at the end; the display decides what to send.
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const Screen& screen, CursorShape cursor) = 0;
  virtual void bell() = 0;
  // Nobody is reading any more (the terminal went away).
  virtual bool lost() const { return false; }
};

// Standard output when it is not the console's screen.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // The reader went away (a closed pipe): nothing written from now on arrives.
  virtual bool lost() const { return false; }
  // Looks, without writing, whether the reader has gone away meanwhile; true once the
  // output is lost.
  virtual bool readerGone() { return lost(); }
};

// Monotonic time since some fixed start.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanoseconds now() = 0;
  // Lets the time pass; used where nothing but the time can end a wait.
  virtual void sleepUntil(Nanoseconds when) = 0;
};

// The keyboard queue, or redirected standard input read byte by byte.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key can be taken at once.
  virtual bool keyWaiting() = 0;
  // The front key, waiting for one if none is queued; nothing once the input has ended.
  virtual std::optional<Key> takeKey() = 0;
  // Waits until a key press arrives that was not queued when the wait began, or until
  // the deadline; no deadline means no limit. The key stays queued. True when a key
  // press ended the wait.
  virtual bool waitForNewPress(std::optional<Nanoseconds> deadline) = 0;
  // Waits until a key is queued (or the input has ended), without taking it.
  virtual void waitForKey() = 0;
  // No key is queued and none will ever come (the terminal went away).
  virtual bool ended() { return false; }
  virtual void discardTypedAhead() = 0;
};

}  // namespace veskamorlin
