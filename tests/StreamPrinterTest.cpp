#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/StreamPrinter.h"
#include "numbers/RunError.h"

namespace veskamorlin {
namespace {

TEST(StreamPrinterTest, LineEndsAreCrLfAndNothingWrapsAt80) {
  StreamPrinter out;
  out.printText(std::string(100, 'x'));
  // Columns count from 1, so 100 characters leave the next one at 101.
  EXPECT_EQ(out.column(), 101);
  out.newLine();
  out.printText("ab");
  EXPECT_EQ(out.takeOutput(), std::string(100, 'x') + "\r\nab");
  EXPECT_FALSE(out.hasOutput());
}

TEST(StreamPrinterTest, TabToAndTheFitRuleCountStreamColumns) {
  StreamPrinter out;
  out.tabTo(25);
  out.printText("Name");
  EXPECT_EQ(out.takeOutput(), std::string(24, ' ') + "Name");
  out.tabTo(10);  // already past column 10: a new line first
  out.printText("x");
  EXPECT_EQ(out.takeOutput(), "\r\n" + std::string(9, ' ') + "x");
  // Column 11 leaves 70 cells: a 71-character text starts a new line.
  out.printText(std::string(71, 'y'));
  EXPECT_EQ(out.takeOutput(), "\r\n" + std::string(71, 'y'));
  // Nine more reach column 81; from there every further text starts a new line.
  out.printText(std::string(9, 'w'));
  // The 71 characters ended at column 72, and nine more make 81.
  EXPECT_EQ(out.column(), 81);
  out.printText("z");
  EXPECT_EQ(out.takeOutput(), std::string(9, 'w') + "\r\nz");
}

TEST(StreamPrinterTest, Cp437GoesOutAsUtf8) {
  StreamPrinter out;
  out.printText("\xC9\xCD\xBB\xB0 \x01\x7F\xFF");
  EXPECT_EQ(out.takeOutput(), "╔═╗░ ☺⌂\u00A0");
}

TEST(StreamPrinterTest, ControlCodes) {
  StreamPrinter out;
  // The tab goes to column 9, six blanks after "ab"; both \r and \n end the line, and the other
  // codes leave no bytes.
  out.printText(
      "ab\tc\x07\x0b\x1c\x1d\x1e\x1f"
      "d\re\nf");
  EXPECT_EQ(out.takeOutput(), "ab      cd\r\ne\r\nf");
}

TEST(StreamPrinterTest, ClearsEndAStartedLineOnly) {
  StreamPrinter out;
  // No line has been started yet, so there is nothing to end.
  out.clearScreen();
  out.clearTextWindow();
  EXPECT_EQ(out.takeOutput(), "");
  out.printText("row");
  out.clearTextWindow();
  out.printText("next");
  out.writeCharacter(12);
  EXPECT_EQ(out.takeOutput(), "row\r\nnext\r\n");
}

TEST(StreamPrinterTest, WindowColourAndPositionWriteNothingButKeepTheirChecks) {
  StreamPrinter out;
  out.printText("ab");
  out.setColor(28, 0, 0);
  out.setTextWindow(5, 19);
  out.locate(25, 1);
  out.toggleKeyLabels();
  out.resetTextWindow();
  EXPECT_EQ(out.column(), 3);
  EXPECT_EQ(out.takeOutput(), "ab");
  // 28 is 16 + 12: the 16 becomes the blink bit 0x80, the 12 stays as 0x0C.
  EXPECT_EQ(out.attribute(), 0x8C);
  EXPECT_THROW(out.setColor(11, 16, 0), RunError);
  EXPECT_THROW(out.setTextWindow(0, 10), RunError);
  EXPECT_THROW(out.locate(25, 1), RunError);  // the label line is on
  // The refused colour has left the attribute as it was.
  EXPECT_EQ(out.attribute(), 0x8C);
}

// A text goes out a run at a time: every code, at every place in a run and across the
// eight-byte steps the runs are found in, comes out as it does written alone.
TEST(StreamPrinterTest, TextInRunsIsWrittenAsCodeByCode) {
  for (int code = 0; code < 256; ++code) {
    for (std::size_t at = 0; at < 18; ++at) {
      std::string text =
          "ab\x82"
          "cdefghijklmnopqrstu";
      text[at] = static_cast<char>(code);
      StreamPrinter runs;
      StreamPrinter alone;
      runs.printText(text);
      for (const char c : text) alone.writeCharacter(static_cast<std::uint8_t>(c));
      ASSERT_EQ(runs.column(), alone.column()) << "code " << code << " at " << at;
      ASSERT_EQ(runs.takeOutput(), alone.takeOutput()) << "code " << code << " at " << at;
    }
  }
}

TEST(StreamPrinterTest, TextCodesEndAtTheFirstCodeOutside) {
  struct Case {
    std::uint8_t code;
    bool asciiOnly;
    bool ends;
  };
  const Case cases[] = {{31, false, true},   {32, false, false}, {0, false, true},
                        {255, false, false}, {31, true, true},   {32, true, false},
                        {126, true, false},  {127, true, true},  {128, true, true},
                        {255, true, true},   {0, true, true}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(24, 'a');
      text[at] = static_cast<char>(c.code);
      EXPECT_EQ(leadingTextCodes(text, c.asciiOnly), c.ends ? at : text.size())
          << "code " << int{c.code} << " at " << at << (c.asciiOnly ? " (ASCII)" : "");
    }
  }
  EXPECT_EQ(leadingTextCodes("", true), 0u);
  EXPECT_EQ(leadingTextCodes("abc", true), 3u);
}

// The buffer is cleared, not given up: a long transcript goes out through the same memory.
TEST(StreamPrinterTest, AClearKeepsTheBufferForTheNextOutput) {
  StreamPrinter out;
  out.printText(std::string(100000, 'x'));
  const char* const buffer = out.output().data();
  out.clearOutput();
  EXPECT_FALSE(out.hasOutput());
  out.newLine();
  out.printText(std::string(90000, 'y'));
  EXPECT_EQ(out.output(), "\r\n" + std::string(90000, 'y'));
  EXPECT_EQ(out.output().data(), buffer);
}

}  // namespace
}  // namespace veskamorlin
