#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/LineEditor.h"
#include "console/Screen.h"
#include "support/FakeDevices.h"
#include "support/ScreenDump.h"

namespace veskamorlin {
namespace {

using test::FakeClock;
using test::padded;
using test::rowText;
using test::ScriptedKeys;

struct EditorOnScreen {
  FakeClock clock;
  ScriptedKeys keys{clock};
  Screen screen;
  std::vector<CursorShape> shapes;
  LineEditor editor{screen, &screen, keys, [this](CursorShape s) { shapes.push_back(s); }};

  EditorOnScreen() { screen.setTextWindow(5, 19); }
};

// Bytes as redirected input brings them, each acting as the key of its code.
TEST(LineEditorTest, BytesAsKeys) {
  struct Case {
    const char* name;
    std::string typed;
    Text text;
  };
  const std::vector<Case> cases = {
      {"plain", "abc\r", "abc"},
      {"line feed is ignored", "a\nb\r", "ab"},
      {"backspace deletes before the cursor", "abc\b\r", "ab"},
      {"backspace at position 0 deletes under the cursor", "abc\x0b\b\r", "bc"},
      {"backspace on empty text", "\b\r", ""},
      {"tab at 0 types 8 blanks", "\tx\r", "        x"},
      {"tab at 5 types 3", "abcde\tx\r", "abcde   x"},
      {"tab at 8 types 8", "abcdefgh\tx\r", "abcdefgh        x"},
      {"escape erases", "abc\x1b\r", ""},
      {"escape then typing", "abc\x1bxy\r", "xy"},
      {"ctrl+u erases", "abc\x15z\r", "z"},
      {"home then overwrite", "abc\x0bX\r", "Xbc"},
      {"insert mode inserts", "abc\x0b\x12X\r", "Xabc"},
      {"a cursor move ends insert", "abc\x12\x1dX\r", "abX"},
      {"right at the end types a blank", "abc\x1c\r", "abc "},
      {"left then right", "abc\x1d\x1d\x1cX\r", "abX"},
      {"end after home", "abc\x0b\x0eX\r", "abcX"},
      {"ctrl+e deletes to the end", "abcdef\x1d\x1d\x1d\x05\r", "abc"},
      {"word left", "one two\x02X\r", "one Xwo"},
      {"word left over punctuation", "ab,, cd\x02\x02X\r", "Xb,, cd"},
      {"word right", "one two\x0b\x06X\r", "one Xwo"},
      {"word right to the end", "one...\x0b\x06X\r", "one...X"},
      {"ctrl+j does nothing", "ab\ncd\r", "abcd"},
      {"bell keys change nothing", "ab\x07\x0c\x1e\x1f\r", "ab"},
      {"typed control characters", "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f\r",
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f"},
      {"253 is ignored",
       "a\xFD"
       "b\r",
       "ab"},
      {"high codes are typed", "\x80\xFE\xFF\r", "\x80\xFE\xFF"},
  };
  for (const Case& c : cases) {
    EditorOnScreen e;
    e.keys.type(c.typed);
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Entered) << c.name;
    EXPECT_EQ(entry.text, c.text) << c.name;
    // The cells of the entry always show the text.
    EXPECT_EQ(rowText(e.screen, 5), rowText(
                                        [&] {
                                          Screen expected;
                                          expected.setTextWindow(5, 19);
                                          for (char ch : c.text)
                                            expected.putGlyph(static_cast<std::uint8_t>(ch));
                                          return expected;
                                        }(),
                                        5))
        << c.name;
  }
}

TEST(LineEditorTest, BreakAndEndOfInput) {
  {
    EditorOnScreen e;
    e.keys.type("ab\x0b\x03");
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Break);
    EXPECT_EQ(e.screen.column(), 3);  // moved to the end of the text first
  }
  {
    EditorOnScreen e;
    e.keys.type("ab");
    EXPECT_EQ(e.editor.readEntry().outcome, Entry::Outcome::EndOfInput);
  }
}

TEST(LineEditorTest, TheLengthLimitRefusesAWholeGroupWithOneBell) {
  EditorOnScreen e;
  e.keys.type(std::string(250, 'a'));
  e.keys.type("bcdefgh", test::seconds(1));  // one group of 7: 257 would be too long
  e.keys.type(
      "\x0b"
      "XY\r",
      test::seconds(2));
  const Entry entry = e.editor.readEntry();
  EXPECT_EQ(entry.text, "XY" + std::string(248, 'a'));
  EXPECT_EQ(e.screen.takeBells(), 1u);
}

TEST(LineEditorTest, TypedAheadKeysArriveInGroupsOfSixteen) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  Screen screen;
  std::vector<int> shown;  // characters on the screen at each wait for a key
  LineEditor editor(screen, &screen, keys, [&](CursorShape) {
    int count = 0;
    for (int column = 1; column <= Screen::kColumns; ++column)
      count += screen.cell(1, column).code == 'k';
    shown.push_back(count);
  });
  keys.type(std::string(20, 'k') + "\r");
  editor.readEntry();
  std::vector<int> expected(16, 0);
  expected.insert(expected.end(), 5, 16);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(rowText(screen, 1), padded(std::string(20, 'k')));
}

TEST(LineEditorTest, EnterOnTheFirstRowOfAWrappedEntry) {
  EditorOnScreen e;
  e.screen.locate(6, 70);
  e.keys.type(std::string(20, 'w'));
  e.keys.type(std::string(15, '\x1d') + "\r", test::seconds(1));
  e.editor.readEntry();
  EXPECT_EQ(rowText(e.screen, 6).substr(69), std::string(11, 'w'));
  EXPECT_EQ(rowText(e.screen, 7), padded(std::string(9, 'w')));
  // The print position is back where the cursor stood: the line end starts on row 6.
  EXPECT_EQ(e.screen.row(), 6);
  EXPECT_EQ(e.screen.column(), 75);
}

TEST(LineEditorTest, AnEntryStartingInColumn81StartsOnTheNextRow) {
  EditorOnScreen e;
  e.screen.locate(6, 80);
  e.screen.printText("?");
  e.keys.type("ab\r");
  e.editor.readEntry();
  EXPECT_EQ(rowText(e.screen, 7), padded("ab"));
}

TEST(LineEditorTest, ControlCharactersShowAsGlyphs) {
  EditorOnScreen e;
  e.keys.type("\x1b[31m\x01\r");
  const Entry entry = e.editor.readEntry();
  EXPECT_EQ(entry.text, "[31m\x01");
  EXPECT_EQ(rowText(e.screen, 5), padded("[31m").substr(0, 4) + "☺" + std::string(75, ' '));
}

}  // namespace
}  // namespace veskamorlin
