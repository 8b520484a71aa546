#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/TextWindow.h"
#include "cp437/Text.h"

namespace veskamorlin {

// The one-character text holding a code 0 to 255; any other code is an illegal
// function call.
Text glyph(int code);

// How many of the first codes of `codes` are at least 32, and where asciiOnly is set,
// at most 126 as well: the stretches of plain text between control codes, found eight
// bytes at a time.
std::size_t leadingTextCodes(std::string_view codes, bool asciiOnly);

// The codes below 32 that act when printed instead of showing their glyph.
namespace control_code {
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kWindowHome = 11;  // cursor to the text window's top row, column 1
constexpr std::uint8_t kFormFeed = 12;    // the whole-screen clear
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;
}  // namespace control_code

// The colour last given to setColor and the attribute made from it.
struct ColorState {
  int foreground = 7;
  int background = 0;
  int border = 0;
  std::uint8_t attribute = 0x07;
};

// The printing rules shared by the cell screen and the plain output stream: the fit
// rule of printText, tabTo, and the argument checks of the window, colour and
// position calls. A failed check throws RunError (Illegal function call) before any
// state changes.
class Printer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  virtual ~Printer() = default;

  // Writing one character: a printable code is put at the cursor, the control codes
  // act instead, each through the primitives below.
  void writeCharacter(std::uint8_t code);
  // Writes each character of a text as writeCharacter does; the glyphs between the codes
  // that act go to putGlyphs a run at a time.
  void writeText(std::string_view text);
  // Puts a code's glyph at the cursor, control codes included (an answer's echo).
  virtual void putGlyph(std::uint8_t code) = 0;
  // Puts each code's glyph as putGlyph does, one after another.
  virtual void putGlyphs(std::string_view codes);
  virtual void lineEndStep() = 0;
  virtual void clearScreen() = 0;
  virtual void clearTextWindow() = 0;
  // The print position's column, 1 to 81 on the screen; unbounded on a stream.
  virtual int column() const = 0;

  // The line editor's output. On the screen every key's effect shows as it is typed:
  // echo puts a glyph, stepBack moves one cell back (from column 1 to column 80 of the
  // row above) to redraw, and the entry needs no showing at its end. A stream cannot go
  // back: there echo and stepBack do nothing, and showEntry writes the line once, as it
  // stands when it ends.
  virtual void echo(std::uint8_t code) = 0;
  virtual void stepBack() = 0;
  virtual void showEntry(std::string_view entry) = 0;

  void printText(std::string_view text);
  void newLine() { lineEndStep(); }
  void tabTo(int column);
  void setColor(int foreground, int background, int border);
  void setTextWindow(int top, int bottom);
  void resetTextWindow();
  void locate(int row, int column);
  void toggleKeyLabels();

  // The system's own output (the stop reports): plain characters from the cursor that
  // ignore the text window, wrapping at the right edge and scrolling the whole screen.
  void printSystemText(std::string_view text);
  void systemLineEnd();

  const ColorState& color() const { return color_; }
  std::uint8_t attribute() const { return color_.attribute; }
  TextWindow textWindow() const { return window_; }
  bool keyLabelsShown() const { return keyLabels_; }

 protected:
  // What the control codes do beyond a line end, a clear and a glyph. A stream has no
  // cursor to move and no bell, so there they do nothing.
  virtual void bell() {}
  virtual void cursorToWindowTop() {}
  virtual void cursorRight() {}
  virtual void cursorLeft() {}
  virtual void cursorUp() {}
  virtual void cursorDown() {}

  // Called once a checked call has changed the state above.
  virtual void windowChanged() = 0;
  virtual void cursorPlaced(int row, int column) = 0;
  virtual void keyLabelsToggled() = 0;

  ColorState color_;
  TextWindow window_;
  bool keyLabels_ = false;
};

}  // namespace veskamorlin
