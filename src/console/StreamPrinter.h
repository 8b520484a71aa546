#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/Printer.h"

namespace veskamorlin {

// The printing rules on a plain byte stream, for when standard output is not the
// console's screen. Line ends are CR LF; tabTo and the fit rule count columns on the
// stream from 1 after each line end; nothing wraps at column 80. Code page 437 codes go
// out as UTF-8. The window and position calls keep their checks but move nothing: a
// stream cannot go back. A clear ends the current line if anything stands on it, so
// that each screen starts on a line of its own. Colours, the beep and the cursor
// control codes write nothing.
class StreamPrinter final : public Printer {
 public:
  void putGlyph(std::uint8_t code) override;
  void putGlyphs(std::string_view codes) override;
  void lineEndStep() override;
  void clearScreen() override { clearTextWindow(); }
  void clearTextWindow() override;
  int column() const override { return column_; }
  void echo(std::uint8_t) override {}
  void stepBack() override {}
  void showEntry(std::string_view entry) override;

  // The bytes written since the last call; the caller sends them on.
  std::string takeOutput();
  // The bytes written since the last clearOutput, to be sent on before it. The clear keeps
  // the buffer's room for the next ones: a long transcript goes out through the same
  // memory piece after piece.
  std::string_view output() const { return output_; }
  void clearOutput() { output_.clear(); }
  bool hasOutput() const { return !output_.empty(); }
  std::size_t outputSize() const { return output_.size(); }
  // Beeps sounded since the last call: the stream itself gets none of them.
  unsigned takeBells() { return std::exchange(bells_, 0u); }

 protected:
  void bell() override { ++bells_; }
  void windowChanged() override {}
  void cursorPlaced(int, int) override {}
  void keyLabelsToggled() override {}

 private:
  std::string output_;
  int column_ = 1;
  unsigned bells_ = 0;
};

}  // namespace veskamorlin
