#pragma once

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
  // The columns of the terminal standard output is; 0 where it is none or does not say.
  static int outputColumns();
  // Opens any of 0, 1 and 2 that the program was started without on /dev/null, before
  // the run creates a pipe or file that would otherwise take its number and be read or
  // written as standard input or output. False when one cannot be opened.
  static bool keepOpen();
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

}  // namespace veskamorlin
