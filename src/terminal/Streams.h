#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include "console/Devices.h"

namespace veskamorlin {

// Standard input and output, and whether each is a terminal (the console's keyboard and
// screen) or something else: a file, a pipe, any other device.
struct StandardStreams {
  static constexpr int kInput = 0;
  static constexpr int kOutput = 1;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;

  static StandardStreams find();
};

// Standard output as a plain byte stream. A reader that went away (EPIPE, EIO) ends
// the output: later bytes are dropped instead of failing again and again.
class FdByteSink final : public ByteSink {
 public:
  explicit FdByteSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  bool lost() const override { return lost_; }
  bool readerGone() override;

 private:
  int fd_;
  bool lost_ = false;
};

// Redirected standard input read byte by byte: each byte is the key that produces that
// character code. The bytes simply follow one another; there are no key presses to
// watch as they happen.
class FdKeySource final : public KeySource {
 public:
  explicit FdKeySource(int fd) : fd_(fd) {}

  bool keyWaiting() override;
  std::optional<Key> takeKey() override;
  bool waitForNewPress(std::optional<Nanoseconds> deadline) override;
  void waitForKey() override;
  void discardTypedAhead() override;

 private:
  // Reads what is there; waits up to timeoutMs first (-1: no limit). False once the
  // input has ended or nothing came in time.
  bool fill(int timeoutMs);

  int fd_;
  bool ended_ = false;
  std::deque<unsigned char> queue_;
};

// The monotonic clock of the system.
class SteadyClock final : public Clock {
 public:
  Nanoseconds now() override;
  void sleepUntil(Nanoseconds when) override;
};

}  // namespace veskamorlin
