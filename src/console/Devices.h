#pragma once

#include <optional>
#include <string_view>

#include "console/Clock.h"
#include "console/KeyQueue.h"
#include "console/ScreenImage.h"

namespace veskamorlin {

// The text cursor: hidden, one of the entry's two shapes, or (at the end of the run)
// shown again in the shape the display had when the run started.
enum class CursorShape { Hidden, Underline, HalfBlock, Original };

// One screen to show: the image and the cursor's shape on it.
struct Frame : ScreenImage {
  Frame() = default;
  Frame(const ScreenImage& image, CursorShape shape) : ScreenImage(image), cursor(shape) {}

  // Becomes the frame of `image` and `shape`, copying only the rows that changed;
  // whether it looks any different.
  bool update(const ScreenImage& image, CursorShape shape) {
    const bool changed = ScreenImage::update(image) || cursor != shape;
    cursor = shape;
    return changed;
  }

  CursorShape cursor = CursorShape::Hidden;

  bool operator==(const Frame&) const = default;
};

// The console's screen on a real display. The console presents its screen and the
// cursor's shape before every wait, the last time at the end, and then calls finish; the
// display decides what to send, and keeps what it needs of the frame to draw it again
// later (the screen itself goes on changing).
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const ScreenImage& image, CursorShape cursor) = 0;
  // The run's end, after its last frame: the display is given back.
  virtual void finish() {}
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
