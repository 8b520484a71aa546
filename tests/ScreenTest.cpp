/*
 * Exercises a text screen of 25 rows by 80 columns: printing, cursor moves, scrolling inside a
 * text window, colours, the key label line on row 25 and the copies a display keeps. Rows and
 * columns count from 1. A cursor in column 81 means that the row is full and the move to the next
 * row is still owed; the next character or line end carries it out, and on the window's bottom row
 * that scrolls the window. Many tests start from letteredScreen, where a row that moved or stayed
 * is known by its letter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/Screen.h"
#include "numbers/RunError.h"
#include "support/ScreenDump.h"

namespace veskamorlin {
namespace {

using test::padded;
using test::rowAttributes;
using test::rowText;

// A screen whose every row shows its own letter, so that moved rows are visible.
Screen letteredScreen() {
  Screen screen;
  screen.resetTextWindow();
  for (int row = 1; row <= Screen::kRows; ++row) {
    screen.locate(row, 1);
    // One character short of the full width, so the cursor stops in column 80 with no move to the
    // next row owed. The letters run from A on row 1 to Y on row 25.
    screen.printText(std::string(Screen::kColumns - 1, static_cast<char>('A' + row - 1)));
  }
  // Puts back the window a new screen starts with, which also takes the cursor to row 1, column 1.
  screen.setTextWindow(1, 24);
  return screen;
}

// The blank at the end is column 80, which letteredScreen leaves unwritten.
std::string letterRow(int row) {
  return std::string(Screen::kColumns - 1, static_cast<char>('A' + row - 1)) + " ";
}

void expectCursor(const Screen& screen, int row, int column) {
  EXPECT_EQ(screen.row(), row);
  EXPECT_EQ(screen.column(), column);
}

TEST(ScreenTest, StartsWithTheInitialWindowAndColour) {
  Screen screen;
  EXPECT_EQ(screen.textWindow(), (TextWindow{1, 24}));
  EXPECT_EQ(screen.attribute(), 0x07);
  EXPECT_FALSE(screen.keyLabelsShown());
  expectCursor(screen, 1, 1);
}

// The bytes are code page 437 box glyphs: 1 + 78 + 1 = 80 characters, exactly one row. rowText
// gives them back as UTF-8, hence the different literals in the test below.
std::string boxRow() {
  return std::string(1, '\xC9') + std::string(78, '\xCD') + std::string(1, '\xBB');
}

TEST(ScreenTest, AFullRowThenALineEndAdvancesOneRow) {
  Screen screen;
  screen.clearScreen();
  screen.printText(boxRow());
  expectCursor(screen, 1, 81);
  // The line end uses up the move that the full row still owed. Had the cursor gone down at column
  // 80 already, this would leave row 2 empty and end on row 3.
  screen.newLine();
  expectCursor(screen, 2, 1);
  EXPECT_EQ(
      rowText(screen, 1), "╔" + [] {
        std::string edge;
        for (int i = 0; i < 78; ++i) edge += "═";
        return edge;
      }() + "╗");
  EXPECT_EQ(rowText(screen, 2), padded(""));
}

TEST(ScreenTest, AFullRowOnTheWindowsBottomRowScrollsOnceAndOnlyTheWindow) {
  Screen screen = letteredScreen();
  screen.setTextWindow(5, 19);
  screen.locate(19, 1);
  screen.printText(std::string(Screen::kColumns, '#'));
  expectCursor(screen, 19, 81);
  // The one scroll happens here, not when row 19 fills up. The letters of rows 6 to 18 move to
  // rows 5 to 17, the # row goes from 19 to 18, and row 19 comes in blank.
  screen.newLine();
  expectCursor(screen, 19, 1);
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(rowText(screen, row), letterRow(row)) << row;
  for (int row = 5; row <= 17; ++row) EXPECT_EQ(rowText(screen, row), letterRow(row + 1)) << row;
  EXPECT_EQ(rowText(screen, 18), std::string(Screen::kColumns, '#'));
  EXPECT_EQ(rowText(screen, 19), padded(""));
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), letterRow(row)) << row;
}

TEST(ScreenTest, TheCharacterAfterColumn80GoesToTheNextRow) {
  Screen screen;
  screen.setTextWindow(5, 19);
  screen.locate(6, 80);
  screen.printText("x");
  expectCursor(screen, 6, 81);
  // The owed move is made first, to row 7, column 1; then y is stored there, which leaves the
  // cursor in column 2.
  screen.printText("y");
  expectCursor(screen, 7, 2);
  EXPECT_EQ(screen.cell(7, 1).code, 'y');

  // On the bottom row the deferred move scrolls the window first.
  screen.locate(19, 80);
  screen.printText("x");
  screen.printText("y");
  expectCursor(screen, 19, 2);
  EXPECT_EQ(screen.cell(18, 80).code, 'x');
  EXPECT_EQ(rowText(screen, 19), padded("y"));
}

TEST(ScreenTest, FitRule) {
  struct Case {
    const char* name;
    int startColumn;
    std::string text;
    int row;     // where the text's first character lands
    int column;  // ...and its column
    int cursorRow;
    int cursorColumn;
  };
  // A text too long for the rest of its row starts on a new row, unless it already begins in
  // column 1. Ten characters at 75 would need column 84, so they move down; six end exactly in
  // column 80 and stay. A hundred characters split into 80 and 20, so the cursor ends in column
  // 21.
  const std::vector<Case> cases = {
      {"ten characters at 75 start a new row", 75, "0123456789", 3, 1, 3, 11},
      {"six characters at 75 fit and leave column 81", 75, "012345", 2, 75, 2, 81},
      {"a long text in column 1 stays on its row", 1, std::string(100, 'z'), 2, 1, 3, 21},
      {"a long text elsewhere starts a new row", 2, std::string(100, 'z'), 3, 1, 4, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.clearScreen();
    screen.locate(2, c.startColumn);
    screen.printText(c.text);
    EXPECT_EQ(screen.cell(c.row, c.column).code, static_cast<std::uint8_t>(c.text[0]));
    expectCursor(screen, c.cursorRow, c.cursorColumn);
  }
}

TEST(ScreenTest, HundredCharactersFillARowAndContinue) {
  Screen screen;
  std::string text;
  // The digits repeat every ten characters, so the second row must begin with 0 again; a character
  // lost or doubled at the row break would shift it.
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  screen.printText(text);
  EXPECT_EQ(rowText(screen, 1), text.substr(0, 80));
  EXPECT_EQ(rowText(screen, 2), padded(text.substr(80)));
}

TEST(ScreenTest, EmptyTextInColumn81DoesNothing) {
  Screen screen;
  screen.locate(3, 80);
  screen.printText("x");
  // An empty text must not carry out the owed move. If it did, the line end below would finish on
  // row 5 instead of row 4.
  screen.printText("");
  expectCursor(screen, 3, 81);
  screen.newLine();
  expectCursor(screen, 4, 1);
}

TEST(ScreenTest, TabTo) {
  struct Case {
    const char* name;
    int startColumn;  // on row 2
    int target;
    int row;  // where the cursor is afterwards
    int column;
    int blanksWritten;
  };
  // Targets above 80 count round by 80s: 90 - 80 = 10, and 32767 - 409 * 80 = 47. Targets below 1
  // count as column 1. A target left of the cursor is reached on the next row, and the cells
  // passed over on the way are blanked: from column 3 to 47 that is 44, from 40 back to 25 it is
  // the 24 at the start of row 3.
  const std::vector<Case> cases = {
      {.name = "a column left of the cursor is on the next row",
       .startColumn = 40,
       .target = 25,
       .row = 3,
       .column = 25,
       .blanksWritten = 24},
      {.name = "the cursor's own column writes nothing",
       .startColumn = 10,
       .target = 10,
       .row = 2,
       .column = 10,
       .blanksWritten = 0},
      {.name = "column 0 at column 1 stays",
       .startColumn = 1,
       .target = 0,
       .row = 2,
       .column = 1,
       .blanksWritten = 0},
      {.name = "column 1 at column 1 stays",
       .startColumn = 1,
       .target = 1,
       .row = 2,
       .column = 1,
       .blanksWritten = 0},
      {.name = "column 0 from further right is the next row's start",
       .startColumn = 5,
       .target = 0,
       .row = 3,
       .column = 1,
       .blanksWritten = 0},
      {.name = "column 1 from further right is the next row's start",
       .startColumn = 5,
       .target = 1,
       .row = 3,
       .column = 1,
       .blanksWritten = 0},
      {.name = "beyond the row, columns count round: 90 is 10",
       .startColumn = 1,
       .target = 90,
       .row = 2,
       .column = 10,
       .blanksWritten = 9},
      {.name = "81 is column 1",
       .startColumn = 1,
       .target = 81,
       .row = 2,
       .column = 1,
       .blanksWritten = 0},
      {.name = "the smallest argument is column 1",
       .startColumn = 1,
       .target = -32768,
       .row = 2,
       .column = 1,
       .blanksWritten = 0},
      {.name = "the largest argument is column 47",
       .startColumn = 3,
       .target = 32767,
       .row = 2,
       .column = 47,
       .blanksWritten = 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // Marks show which cells the blanks overwrote.
    for (int row = 2; row <= 3; ++row) {
      screen.locate(row, 1);
      // Column 80 gets no mark, so that printing leaves no move to the next row owed.
      screen.printText(std::string(79, '.'));
    }
    screen.locate(2, c.startColumn);
    screen.tabTo(c.target);
    expectCursor(screen, c.row, c.column);
    int blanks = 0;
    for (int row = 2; row <= 3; ++row) {
      // Column 80 is left out of the count because it was never marked and would look like a blank
      // written by tabTo.
      for (int column = 1; column <= 79; ++column) blanks += screen.cell(row, column).code == ' ';
    }
    EXPECT_EQ(blanks, c.blanksWritten);
  }
}

TEST(ScreenTest, TabToFromColumn81StartsANewRow) {
  Screen screen;
  screen.locate(2, 80);
  screen.printText("x");
  // Column 80 lies left of the cursor's 81, so the target is taken on the next row even though the
  // x was stored in column 80 itself.
  screen.tabTo(80);
  expectCursor(screen, 3, 80);
}

TEST(ScreenTest, ScrollFillsWithTheCurrentAttribute) {
  Screen screen;
  screen.setTextWindow(5, 19);
  screen.setColor(11, 0, 0);
  screen.locate(19, 1);
  screen.printText("kept");
  // 28 is colour 12 with 16 added for blinking: 12 gives 0x0C and the blink sets the top bit,
  // 0x80, together 0x8C. The colour changes after the text is printed, so the scroll must use the
  // new one for the fresh row while the moved cells keep 0x0B.
  screen.setColor(28, 0, 0);
  EXPECT_EQ(screen.attribute(), 0x8C);
  screen.newLine();
  EXPECT_EQ(rowAttributes(screen, 19), [] {
    std::string hex;
    for (int i = 0; i < 80; ++i) hex += "8C";
    return hex;
  }());
  // Two hex digits stand for one cell, so these eight cover the four letters of the text.
  EXPECT_EQ(rowAttributes(screen, 18).substr(0, 8), "0B0B0B0B");
  EXPECT_EQ(rowText(screen, 18), padded("kept"));
}

TEST(ScreenTest, SetTextWindowMovesOnlyTheCursorAndTheWindowClearStaysInside) {
  Screen screen = letteredScreen();
  screen.locate(10, 30);
  // Setting a window moves the cursor to its top left corner, here from row 10 to row 5, but must
  // not touch a cell. The loop below checks this on all 25 rows before anything is cleared.
  screen.setTextWindow(5, 19);
  expectCursor(screen, 5, 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), letterRow(row)) << row;
  screen.clearTextWindow();
  expectCursor(screen, 5, 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowText(screen, row), row >= 5 && row <= 19 ? padded("") : letterRow(row)) << row;
  }
}

TEST(ScreenTest, ClearScreenBlanksTheWindowAndRow25) {
  Screen screen = letteredScreen();
  // Background 1 goes into the high digit and foreground 3 into the low one, which makes the 0x13
  // expected in the cleared cells.
  screen.setColor(3, 1, 0);
  screen.setTextWindow(5, 19);
  screen.clearScreen();
  expectCursor(screen, 5, 1);
  // Rows 4 and 20 border the window and must survive: clearScreen blanks the window and row 25,
  // not the rows between them.
  EXPECT_EQ(rowText(screen, 4), letterRow(4));
  EXPECT_EQ(rowText(screen, 20), letterRow(20));
  EXPECT_EQ(rowText(screen, 25), padded(""));
  EXPECT_EQ(screen.cell(25, 1).attribute, 0x13);
  EXPECT_EQ(screen.cell(12, 40).attribute, 0x13);
}

TEST(ScreenTest, Row25ScrollsOnlyWhenTheWindowReachesIt) {
  {
    SCOPED_TRACE("initial window, rows 1 to 24");
    Screen screen = letteredScreen();
    screen.locate(24, 1);
    // Row 24 is the window's bottom, so the 24 rows above the label line scroll and row 25 keeps
    // its letter.
    screen.newLine();
    expectCursor(screen, 24, 1);
    EXPECT_EQ(rowText(screen, 1), letterRow(2));
    EXPECT_EQ(rowText(screen, 24), padded(""));
    EXPECT_EQ(rowText(screen, 25), letterRow(25));
  }
  {
    SCOPED_TRACE("after resetTextWindow, rows 1 to 25");
    Screen screen = letteredScreen();
    // Without the label line a reset takes row 25 into the window. The same kind of line end now
    // moves the letter of row 25 up to row 24.
    screen.resetTextWindow();
    EXPECT_EQ(screen.textWindow(), (TextWindow{1, 25}));
    expectCursor(screen, 1, 1);
    screen.locate(25, 1);
    screen.newLine();
    expectCursor(screen, 25, 1);
    EXPECT_EQ(rowText(screen, 1), letterRow(2));
    EXPECT_EQ(rowText(screen, 24), letterRow(25));
    EXPECT_EQ(rowText(screen, 25), padded(""));
  }
}

// Row 25 is the one row outside the window that the cursor can reach (by locate).
TEST(ScreenTest, ALineEndOnRow25BelowTheWindowReturnsToItsBottomRow) {
  Screen screen = letteredScreen();
  screen.setTextWindow(5, 19);
  screen.locate(25, 7);
  // There is no row below 25 to go to, so the cursor returns to the window's bottom row, and the
  // window scrolls to make room: the letter of row 19 ends up on row 18. Row 20 and row 25 lie
  // outside and stay.
  screen.newLine();
  expectCursor(screen, 19, 1);
  EXPECT_EQ(rowText(screen, 18), letterRow(19));
  EXPECT_EQ(rowText(screen, 19), padded(""));
  EXPECT_EQ(rowText(screen, 20), letterRow(20));
  EXPECT_EQ(rowText(screen, 25), letterRow(25));

  // The deferred move after column 80 of row 25 takes the same way.
  screen.locate(25, 80);
  // The y fills column 80 of row 25 and stays there. The z then makes the owed move, which leads
  // to row 19, and is stored in its first column.
  screen.printText("y");
  screen.printText("z");
  expectCursor(screen, 19, 2);
  EXPECT_EQ(screen.cell(25, 80).code, 'y');
  EXPECT_EQ(screen.cell(19, 1).code, 'z');
}

TEST(ScreenTest, ControlCodes) {
  struct Case {
    const char* name;
    int row, column;  // start, with the window on rows 5 to 19
    std::uint8_t code;
    int endRow, endColumn;
  };
  // Tab stops lie 8 columns apart, at 1, 9, 17 and so on, so code 9 from column 75 runs up to 81.
  // The arrow codes 28 to 31 stop at the window's edges instead of scrolling it, and on row 25
  // below the window they do not cross to another row. The two line end codes act alike.
  const std::vector<Case> cases = {
      {"9 from column 1 writes 8 blanks", 6, 1, 9, 6, 9},
      {"9 from column 8 writes one blank", 6, 8, 9, 6, 9},
      {"9 from column 9 writes 8 blanks", 6, 9, 9, 6, 17},
      {"9 from column 75 ends at 81", 6, 75, 9, 6, 81},
      {"10 is a line end", 6, 30, 10, 7, 1},
      {"13 is a line end", 6, 30, 13, 7, 1},
      {"11 homes to the window's top", 12, 30, 11, 5, 1},
      {"28 moves right", 6, 30, 28, 6, 31},
      {"28 from column 80 wraps inside the window", 6, 80, 28, 7, 1},
      {"28 from column 80 on the bottom row stays", 19, 80, 28, 19, 80},
      {"28 from column 80 below the window stays", 25, 80, 28, 25, 80},
      {"29 moves left", 6, 30, 29, 6, 29},
      {"29 from column 1 goes to the row above", 6, 1, 29, 5, 80},
      {"29 from column 1 on the top row stays", 5, 1, 29, 5, 1},
      {"29 from column 1 below the window stays", 25, 1, 29, 25, 1},
      {"30 moves up", 6, 30, 30, 5, 30},
      {"30 on the top row stays", 5, 30, 30, 5, 30},
      {"30 below the window stays", 25, 30, 30, 25, 30},
      {"31 moves down", 6, 30, 31, 7, 30},
      {"31 on the bottom row stays", 19, 30, 31, 19, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.setTextWindow(5, 19);
    screen.locate(c.row, c.column);
    screen.writeCharacter(c.code);
    expectCursor(screen, c.endRow, c.endColumn);
    // A code stored as a glyph instead of being obeyed would show up here. Code 9 is left out
    // because it writes cells.
    if (c.code != 9) {
      for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), padded("")) << row;
    }
  }
}

TEST(ScreenTest, TheBellAndTheClearCode) {
  Screen screen;
  screen.printText("ab");
  screen.writeCharacter(control_code::kBell);
  screen.writeCharacter(control_code::kBell);
  expectCursor(screen, 1, 3);
  // Bells are counted, not shown: two codes leave the cursor in column 3 and the text as it was.
  // Taking the count also resets it, so the second call gives 0.
  EXPECT_EQ(screen.takeBells(), 2u);
  EXPECT_EQ(screen.takeBells(), 0u);
  EXPECT_EQ(rowText(screen, 1), padded("ab"));
  screen.writeCharacter(control_code::kFormFeed);
  EXPECT_EQ(rowText(screen, 1), padded(""));
  expectCursor(screen, 1, 1);
}

TEST(ScreenTest, OtherLowCodesAreStoredAsGlyphs) {
  Screen screen;
  for (int code : {0, 1, 8, 14, 27, 127, 255})
    screen.writeCharacter(static_cast<std::uint8_t>(code));
  // Codes 0 and 255 show as a blank and a no-break space, and the last blank is the eighth cell,
  // which was not written. The length used for the comparison is in UTF-8 bytes, not in cells.
  const std::string expected = " ☺◘♫←⌂\u00A0 ";
  EXPECT_EQ(rowText(screen, 1).substr(0, expected.size()), expected);
  // The cell keeps the code itself; turning it into an arrow is left to the dump. 27 was the fifth
  // code written.
  EXPECT_EQ(screen.cell(1, 5).code, 27);
}

TEST(ScreenTest, SetColorAttributes) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // A foreground of 16 or more sets the blink bit, and the background keeps only its low three
  // bits: 15 becomes 7, giving 0x7B, and 8 becomes 0, giving 0x07. For 31 on 7, the colour 15, the
  // background 7 and the blink together make 0xFF.
  for (const Case& c : std::vector<Case>{{11, 0, 0x0B},
                                         {12, 0, 0x0C},
                                         {28, 0, 0x8C},
                                         {11, 15, 0x7B},
                                         {7, 8, 0x07},
                                         {31, 7, 0xFF},
                                         {0, 0, 0}}) {
    Screen screen;
    screen.setColor(c.foreground, c.background, 0);
    EXPECT_EQ(screen.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

// Every refused call raises Illegal function call and leaves everything as it was.
TEST(ScreenTest, RefusedArgumentsLeaveTheStateUnchanged) {
  struct Case {
    const char* name;
    void (*call)(Screen&);
  };
  const std::vector<Case> cases = {
      {"setColor foreground 32", [](Screen& s) { s.setColor(32, 0, 0); }},
      {"setColor background 16", [](Screen& s) { s.setColor(11, 16, 0); }},
      {"setColor border 16", [](Screen& s) { s.setColor(11, 0, 16); }},
      {"setColor negative", [](Screen& s) { s.setColor(-1, 0, 0); }},
      {"setColor 256", [](Screen& s) { s.setColor(256, 0, 0); }},
      {"setTextWindow top 0", [](Screen& s) { s.setTextWindow(0, 10); }},
      {"setTextWindow top above bottom", [](Screen& s) { s.setTextWindow(11, 10); }},
      {"setTextWindow bottom 26", [](Screen& s) { s.setTextWindow(1, 26); }},
      {"locate row 20 outside the window", [](Screen& s) { s.locate(20, 1); }},
      {"locate row 4 outside the window", [](Screen& s) { s.locate(4, 1); }},
      {"locate column 0", [](Screen& s) { s.locate(5, 0); }},
      {"locate column 81", [](Screen& s) { s.locate(5, 81); }},
      {"locate row 26", [](Screen& s) { s.locate(26, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // The window, colour, cursor and text are set to differ from a new screen's, so a refusal that
    // reset them would be noticed as well as one that applied half of the call.
    screen.setColor(11, 0, 0);
    screen.setTextWindow(5, 19);
    screen.locate(7, 33);
    screen.printText("abc");
    const Screen before = screen;
    try {
      c.call(screen);
      ADD_FAILURE() << "accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::IllegalFunctionCall);
      EXPECT_STREQ(error.what(), "Illegal function call");
    }
    EXPECT_EQ(test::dumpCharacters(screen), test::dumpCharacters(before));
    EXPECT_EQ(screen.textWindow(), before.textWindow());
    EXPECT_EQ(screen.attribute(), before.attribute());
    EXPECT_EQ(screen.color().foreground, 11);
    // The text abc was printed from column 33, so the cursor must still stand in column 36.
    expectCursor(screen, 7, 36);
  }
}

TEST(ScreenTest, GlyphGivesOneCharacterOrRefuses) {
  EXPECT_EQ(glyph(201), "\xC9");
  // The expected string is built by count because a plain literal would end at its zero byte and
  // compare as empty.
  EXPECT_EQ(glyph(0), std::string(1, '\0'));
  EXPECT_EQ(glyph(255), "\xFF");
  EXPECT_THROW(glyph(-1), RunError);
  EXPECT_THROW(glyph(256), RunError);
}

TEST(ScreenTest, LocateLimits) {
  Screen screen;
  screen.locate(20, 65);
  expectCursor(screen, 20, 65);
  screen.locate(21, 1);
  expectCursor(screen, 21, 1);
  screen.setTextWindow(5, 19);
  screen.locate(25, 1);
  // Row 25 can be located although the window ends at row 19, while row 20, just below the window,
  // is refused.
  expectCursor(screen, 25, 1);
  EXPECT_THROW(screen.locate(20, 1), RunError);
}

TEST(ScreenTest, KeyLabelLine) {
  Screen screen;
  screen.setColor(11, 0, 0);
  screen.setTextWindow(5, 19);
  screen.locate(7, 12);
  // Drawing the labels must not disturb the cursor. Ten labels of 8 columns fill the 80 columns of
  // row 25 in the current colour.
  screen.toggleKeyLabels();
  EXPECT_TRUE(screen.keyLabelsShown());
  expectCursor(screen, 7, 12);
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  EXPECT_EQ(rowText(screen, 25), labels);
  EXPECT_EQ(screen.cell(25, 2).attribute, 0x0B);

  // While the line is shown row 25 belongs to it.
  EXPECT_THROW(screen.locate(25, 1), RunError);
  EXPECT_THROW(screen.setTextWindow(1, 25), RunError);
  // With the labels shown a reset stops at row 24; without them it would reach row 25.
  screen.resetTextWindow();
  EXPECT_EQ(screen.textWindow(), (TextWindow{1, 24}));

  // A whole-screen clear draws it afresh in the current colour.
  screen.setColor(12, 0, 0);
  // The colour change alone leaves the line as drawn; the clear is what gives it 0x0C.
  screen.clearScreen();
  EXPECT_EQ(rowText(screen, 25), labels);
  EXPECT_EQ(screen.cell(25, 1).attribute, 0x0C);

  screen.toggleKeyLabels();
  EXPECT_FALSE(screen.keyLabelsShown());
  EXPECT_EQ(rowText(screen, 25), padded(""));
  // Taking the labels away frees row 25 again. There is no check to follow, since a refusal would
  // throw and fail the test by itself.
  screen.locate(25, 1);
}

TEST(ScreenTest, ShowingTheLabelLineLeavesAWindowThatTakesInRow25) {
  Screen screen;
  // The order matters: the window must take in row 25 before the labels are shown, because
  // afterwards a window reaching that row is refused or cut to row 24.
  screen.resetTextWindow();
  screen.toggleKeyLabels();
  EXPECT_EQ(screen.textWindow(), (TextWindow{1, 25}));
  // Row 25 is still the window's, so a line end there scrolls the label line up with it.
  screen.locate(25, 1);
  screen.newLine();
  EXPECT_EQ(rowText(screen, 24).substr(0, 2), "1 ");
  EXPECT_EQ(rowText(screen, 25), std::string(80, ' '));
  // The next window call keeps clear of row 25.
  screen.resetTextWindow();
  EXPECT_EQ(screen.textWindow(), (TextWindow{1, 24}));
}

// A display keeps a copy and takes from each new screen only the rows whose stamps
// changed: every way of writing a row must give it a new stamp, or the copy goes stale.
TEST(ScreenTest, ACopyUpdatedFromTheScreenTakesEveryRowThatChanged) {
  struct Case {
    const char* what;
    void (*change)(Screen&);
  };
  const Case cases[] = {
      {"text on one row", [](Screen& s) { s.printText("typed"); }},
      {"a glyph wrapping past column 80",
       [](Screen& s) {
         s.locate(9, 80);
         s.printText("ab");
       }},
      {"the window scrolled",
       [](Screen& s) {
         s.locate(24, 1);
         s.newLine();
       }},
      {"a scroll of a window that takes in row 25",
       [](Screen& s) {
         s.setTextWindow(3, 25);
         s.locate(25, 1);
         s.newLine();
       }},
      {"the window cleared",
       [](Screen& s) {
         s.setTextWindow(4, 12);
         s.setColor(1, 4, 0);
         s.clearTextWindow();
       }},
      {"the screen cleared", [](Screen& s) { s.clearScreen(); }},
      {"the label line shown", [](Screen& s) { s.toggleKeyLabels(); }},
      {"the label line shown and taken away",
       [](Screen& s) {
         s.toggleKeyLabels();
         s.toggleKeyLabels();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen = letteredScreen();
    // The copy is taken before the change, so it still holds the old cells and the old stamps when
    // it is updated.
    ScreenImage kept = screen;
    c.change(screen);
    // Makes sure the case really altered a cell; otherwise a copy that took over nothing would
    // pass. The lettered start helps with this: showing and removing the labels replaces the Y's
    // of row 25 by blanks.
    ASSERT_NE(kept.cells(), screen.cells());
    EXPECT_TRUE(kept.update(screen));
    EXPECT_EQ(kept.cells(), screen.cells());
    EXPECT_TRUE(kept == screen);
  }
}

// Stamps say where two images may differ; whether they do is the cells' business.
TEST(ScreenTest, ImagesCompareByWhatTheyHoldWhateverTheirStamps) {
  Screen first = letteredScreen();
  Screen second = letteredScreen();
  EXPECT_TRUE(ScreenImage(first) == ScreenImage(second));
  ScreenImage kept = first;
  first.locate(3, 1);
  first.printText("C");  // what the row held already
  // Puts the cursor back where the second screen has it, so that the comparison turns on the cells
  // alone.
  first.locate(second.row(), second.column());
  EXPECT_TRUE(ScreenImage(first) == ScreenImage(second));
  // Row 3 was written again with its own letter, so the update has to look at the cells and report
  // that nothing changed, even if the row's stamp is new.
  EXPECT_FALSE(kept.update(first));  // nothing to draw again
  first.locate(3, 1);
  first.printText("x");
  first.locate(second.row(), second.column());
  EXPECT_FALSE(ScreenImage(first) == ScreenImage(second));
}

// The blink is looked for only in rows written since the last look: whatever the way a
// row changes, the answer is the one a look through every cell gives, for the screen and
// for a copy kept up to date from it.
TEST(ScreenTest, WhetherAnythingBlinksFollowsEveryRowWritten) {
  // The reference answer: it looks through all the cells of the image and relies on nothing
  // remembered from an earlier look.
  auto anyCellBlinks = [](const ScreenImage& image) {
    return std::any_of(image.cells().begin(), image.cells().end(),
                       [](const ScreenCell& cell) { return cell.look().blinks(); });
  };
  Screen screen = letteredScreen();
  ScreenImage kept = screen;
  struct Step {
    const char* what;
    void (*change)(Screen&);
    bool blinks;
  };
  // The steps run in order on one screen and build on each other, so that an answer kept from one
  // step can turn out stale in the next. Adding 16 to a foreground makes it blink.
  const Step steps[] = {
      {"nothing blinks yet", [](Screen&) {}, false},
      {"a blinking word on row 24",
       [](Screen& s) {
         s.setColor(14 + 16, 1, 0);
         s.locate(24, 10);
         s.printText("blink");
       },
       true},
      {"the word written over, not blinking",
       [](Screen& s) {
         s.setColor(7, 0, 0);
         s.locate(24, 10);
         s.printText("still");
       },
       false},
      {"a blinking word again",
       [](Screen& s) {
         s.setColor(12 + 16, 0, 0);
         s.locate(24, 1);
         s.printText("x");
         // Back to a steady colour, since a scroll fills the new row with the current attribute
         // and would otherwise bring in blinking blanks. The x already written goes on blinking.
         s.setColor(7, 0, 0);
       },
       true},
      {"the window scrolled up until the word has left it",
       [](Screen& s) {
         s.locate(24, 1);
         // The x stands on row 24: 23 line ends bring it up to row 1 and the 24th pushes it out of
         // the window.
         for (int line = 0; line < 24; ++line) s.newLine();
       },
       false},
      {"a blinking star, then the screen cleared",
       [](Screen& s) {
         s.setColor(2 + 16, 0, 0);
         s.locate(12, 40);
         s.printText("*");
         s.setColor(7, 0, 0);
         s.clearScreen();
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(screen);
    // Checks the step itself first: if the cells do not blink as the table says, comparing the
    // remembered answers would prove nothing.
    ASSERT_EQ(anyCellBlinks(screen), step.blinks);
    EXPECT_EQ(screen.blinks(), step.blinks);
    // The copy is updated after each step, so its own answer must follow from the rows it has just
    // taken over.
    kept.update(screen);
    EXPECT_EQ(kept.blinks(), step.blinks);
  }
}

}  // namespace
}  // namespace veskamorlin
