#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/KeyQueue.h"

namespace veskamorlin {

class Screen;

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
  // Lets the time pass; used where nothing but the time can end a wait. May end early
  // when standard output's reader goes away, which the console then looks at.
  virtual void sleepUntil(Nanoseconds when) = 0;
};

// Where the keys come from: the terminal's keyboard, or redirected standard input.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Pushes the keys that have arrived into the queue, each stamped with the time its
  // last byte came. When none has, waits for one until the deadline: no deadline means
  // no limit, one that has passed only looks. Ends the queue's input once no key can
  // come any more.
  virtual void fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) = 0;
};

}  // namespace veskamorlin
