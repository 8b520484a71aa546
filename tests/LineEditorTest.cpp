/*
 * Drives a line editor over a scripted keyboard and a fake clock and checks the text, cursor,
 * insert mode, bells and screen cells that result. Keys pressed at the same moment reach the
 * editor as a burst, keys a second apart one by one, and the editor calls back at its waits for a
 * key, which is where snapshots are taken and invariants checked. A test therefore queues its keys
 * and sets its callback first and then calls readEntry(), which works through the script up to
 * Enter, a break or the end of the input. Without an Enter the read ends as end of input, and the
 * editor can still be asked for the state the last key left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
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

// Members are built in the order they are declared, and the order matters: the keys need the
// clock, the keyboard needs both, and the editor takes the screen, the keyboard and a callback
// that uses shapes and onWait. The callback captures this, so an object must stay where it was
// made.
struct EditorOnScreen {
  FakeClock clock;
  ScriptedKeys keys{clock};
  Keyboard keyboard{keys, clock};
  Screen screen;
  std::vector<CursorShape> shapes;
  // Empty unless a test sets it, hence the check before the call. It runs at a wait for a key,
  // when everything put into the text so far is also on the screen.
  std::function<void()> onWait;
  // The shape is recorded before onWait runs, so inside onWait shapes.back() is the shape of the
  // current wait.
  LineEditor editor{screen, keyboard, [this](CursorShape s) {
                      shapes.push_back(s);
                      if (onWait) onWait();
                    }};

  // Rows 5 to 19 scroll and the rest stay put. Tests that do not move the print position find
  // their entry at row 5, column 1.
  EditorOnScreen() { screen.setTextWindow(5, 19); }
};

// Bytes as redirected input brings them, each acting as the key of its code.
TEST(LineEditorTest, BytesAsKeys) {
  struct Case {
    const char* name;
    std::string typed;
    Text text;
  };
  // The control codes act as editing keys: in the insert case 11 goes home, 18 switches insert on
  // and X pushes "abc" to the right. A tab fills up to the next multiple of 8, so 3 blanks at
  // position 5 but a full 8 at position 8. The literal with 253 is split in two because a hex
  // escape takes in the hex digits after it, and 'b' is one.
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
    // A new editor for each case, so insert mode or text from one row cannot leak into the next.
    EditorOnScreen e;
    e.keys.type(c.typed);
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Entered) << c.name;
    EXPECT_EQ(entry.text, c.text) << c.name;
    // The cells of the entry always show the text.
    EXPECT_EQ(rowText(e.screen, 5), rowText(
                                        [&] {
                                          // The expected row is drawn on a second screen with
                                          // putGlyph, which shows a control code as its glyph, so
                                          // codes such as 1 or 7f can be compared as well.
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
    // 11 takes the cursor home and 3 is the break. From position 0 the cursor has to travel to the
    // end of "ab", which is column 3.
    e.keys.type("ab\x0b\x03");
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Break);
    EXPECT_EQ(e.screen.column(), 3);  // moved to the end of the text first
  }
  {
    EditorOnScreen e;
    // No Enter follows, so the read runs out of keys. Many tests below end this way on purpose and
    // then look at the editor.
    e.keys.type("ab");
    EXPECT_EQ(e.editor.readEntry().outcome, Entry::Outcome::EndOfInput);
  }
}

TEST(LineEditorTest, TheLengthLimitRefusesAWholeGroupWithOneBell) {
  EditorOnScreen e;
  // 250 characters leave room for 5. The 7 that follow are refused together, not cut down to the 5
  // that would fit, and cost one bell. Home and "XY" then overwrite two of the 250, which leaves
  // the length as it is.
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
  Keyboard keyboard(keys, clock);
  Screen screen;
  // One number for each wait, so the length of the list also checks how many waits there were.
  std::vector<int> shown;  // characters on the screen at each wait for a key
  LineEditor editor(screen, keyboard, [&](CursorShape) {
    int count = 0;
    for (int column = 1; column <= Screen::kColumns; ++column)
      count += screen.cell(1, column).code == 'k';
    shown.push_back(count);
  });
  // 21 keys in one burst, Enter included. The first 16 waits find an empty row because the
  // characters are still being gathered.
  keys.type(std::string(20, 'k') + "\r");
  editor.readEntry();
  std::vector<int> expected(16, 0);
  // Five copies of the value 16: the waits for the last four characters and for Enter. Enter is
  // queued with them, so those four go in when it arrives, after the last recorded wait.
  expected.insert(expected.end(), 5, 16);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(rowText(screen, 1), padded(std::string(20, 'k')));
}

TEST(LineEditorTest, EnterOnTheFirstRowOfAWrappedEntry) {
  EditorOnScreen e;
  // From column 70 there are 11 cells left on row 6, so 20 characters split into 11 and 9.
  e.screen.locate(6, 70);
  e.keys.type(std::string(20, 'w'));
  // Code 29 is the cursor left key. 15 steps back from position 20 give position 5, which is
  // column 75 of row 6.
  e.keys.type(std::string(15, '\x1d') + "\r", test::seconds(1));
  e.editor.readEntry();
  // substr counts from 0, so 69 is column 70, where the entry starts.
  EXPECT_EQ(rowText(e.screen, 6).substr(69), std::string(11, 'w'));
  EXPECT_EQ(rowText(e.screen, 7), padded(std::string(9, 'w')));
  // The print position is back where the cursor stood: the line end starts on row 6.
  EXPECT_EQ(e.screen.row(), 6);
  EXPECT_EQ(e.screen.column(), 75);
}

TEST(LineEditorTest, AnEntryStartingInColumn81StartsOnTheNextRow) {
  EditorOnScreen e;
  e.screen.locate(6, 80);
  // Printing in column 80 leaves the print position in column 81, which is not a cell. The entry
  // has to move on to row 7 before its first character.
  e.screen.printText("?");
  e.keys.type("ab\r");
  e.editor.readEntry();
  EXPECT_EQ(rowText(e.screen, 7), padded("ab"));
}

TEST(LineEditorTest, ControlCharactersShowAsGlyphs) {
  EditorOnScreen e;
  // The leading Esc is a key of its own that erases an empty text, so "[31m" is typed as plain
  // characters and no colour sequence takes effect.
  e.keys.type("\x1b[31m\x01\r");
  const Entry entry = e.editor.readEntry();
  EXPECT_EQ(entry.text, "[31m\x01");
  // The glyph takes several bytes in the row's text but one cell: 4 characters, the glyph and 75
  // blanks make the 80 columns.
  EXPECT_EQ(rowText(e.screen, 5), padded("[31m").substr(0, 4) + "☺" + std::string(75, ' '));
}

namespace xc = extended_code;

// The cast keeps a code above 127 from turning negative where char is signed.
Key ch(char c) {
  return Key::character(static_cast<std::uint8_t>(c));
}
Key ext(std::uint8_t code) {
  return Key::extended(code);
}

// These keys send extended codes, while backspace, tab and Enter further down are ordinary
// characters with a control code. Some of the extended ones also have a Ctrl code that must do the
// same.
constexpr Key kLeft = Key::extended(xc::kLeft);
constexpr Key kRight = Key::extended(xc::kRight);
constexpr Key kHome = Key::extended(xc::kHome);
constexpr Key kEnd = Key::extended(xc::kEnd);
constexpr Key kIns = Key::extended(xc::kIns);
constexpr Key kDel = Key::extended(xc::kDel);
constexpr Key kBackspace = Key::character('\b');
constexpr Key kTab = Key::character('\t');
constexpr Key kEnter = Key::character('\r');

using test::describe;

// Cells counted from row 1, column 1, row after row, so that an entry's characters
// lie on consecutive indexes across its rows.
int cellIndex(int row, int column) {
  return (row - 1) * Screen::kColumns + (column - 1);
}
// The inverse of cellIndex: 595 / 80 = 7 gives row 8, and the remainder 35 gives column 36.
const ScreenCell& cellAt(const Screen& screen, int index) {
  return screen.cell(index / Screen::kColumns + 1, index % Screen::kColumns + 1);
}

// What every wait for a key must show: the entry's cells, from its first cell on, hold
// the editor's text; every cell after it that a line of 255 characters (and the cell
// after that) could cover is blank; the screen cursor stands on a real column, on the
// cell of the editor's cursor.
::testing::AssertionResult entryShowsText(const Screen& screen, const LineEditor& editor,
                                          int firstCell) {
  const Text& text = editor.text();
  // Must come before the index is computed. Column 81 of row 5 and column 1 of row 6 both give
  // cell 400, so a cursor past the edge would otherwise pass for one on the next row.
  if (screen.column() < 1 || screen.column() > Screen::kColumns) {
    return ::testing::AssertionFailure() << "screen cursor in column " << screen.column();
  }
  const int at = cellIndex(screen.row(), screen.column());
  if (at != firstCell + static_cast<int>(editor.cursor())) {
    return ::testing::AssertionFailure()
           << "screen cursor at row " << screen.row() << " column " << screen.column()
           << ", editor cursor " << editor.cursor() << " from cell " << firstCell;
  }
  // 255 characters and one cell for the cursor behind them, cut off at the last cell of the screen
  // so that an entry starting low down does not read past it.
  const int end = std::min(firstCell + static_cast<int>(LineEditor::kMaxLength) + 1,
                           Screen::kRows * Screen::kColumns);
  for (int i = firstCell; i < end; ++i) {
    const std::size_t position = static_cast<std::size_t>(i - firstCell);
    // Behind the text a blank is expected, which catches characters left over when the text became
    // shorter. Going through uint8_t makes the character comparable with a cell's code.
    const std::uint8_t expected =
        position < text.size() ? static_cast<std::uint8_t>(text[position]) : ' ';
    // The first wrong cell ends the check, and the message gives its position in the text as well
    // as its place on the screen.
    if (cellAt(screen, i).code != expected) {
      return ::testing::AssertionFailure()
             << "position " << position << " (row " << i / Screen::kColumns + 1 << " column "
             << i % Screen::kColumns + 1 << ") shows " << int{cellAt(screen, i).code}
             << ", text of length " << text.size() << " wants " << int{expected};
    }
  }
  return ::testing::AssertionSuccess();
}

// Presses each key one second after the one before, starting at second `first`, so
// that every key is a group of its own.
void pressApart(ScriptedKeys& keys, const std::vector<Key>& sequence, int first) {
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    keys.press(sequence[i], test::seconds(first + static_cast<int>(i)));
  }
}

// What a wait for a key showed.
struct Shot {
  // The whole screen as text, one line per row. A copy is needed because the real screen goes on
  // changing after the wait.
  std::string screen;
  int row = 0;
  int column = 0;
  Text text;
  std::size_t cursor = 0;
  bool insert = false;
};

// The values are listed in the order in which Shot declares its members, so a new member needs its
// place in both.
Shot shoot(const EditorOnScreen& e) {
  return {test::dumpCharacters(e.screen),
          e.screen.row(),
          e.screen.column(),
          e.editor.text(),
          e.editor.cursor(),
          e.editor.insertMode()};
}

// Records, for every second of the script, the last wait at that time: the state after
// all keys pressed at that second.
struct ShotsBySecond {
  // Takes over the editor's onWait, so a test cannot use this together with a callback of its own.
  // The callback holds on to this object and to the editor, and both must still exist when
  // readEntry() runs.
  explicit ShotsBySecond(EditorOnScreen& e) {
    // The clock stands at the last key's time while the next one is awaited, so the shot stored
    // under second n shows what the keys of second n did. A later wait at the same time replaces
    // the earlier one.
    e.onWait = [this, &e] { shots[e.clock.now()] = shoot(e); };
  }
  // A second without a wait makes the lookup throw, so a wrong time fails the test and does not
  // compare an empty Shot. The second in which Enter ends the entry is such a case.
  const Shot& at(int second) const { return shots.at(test::seconds(second)); }
  std::map<Nanoseconds, Shot> shots;
};

// Rows count from 1, as on the screen: reading as many lines as the row's number leaves the wanted
// one in line.
std::string rowOf(const std::string& dump, int row) {
  std::istringstream lines(dump);
  std::string line;
  for (int r = 1; r <= row; ++r) std::getline(lines, line);
  return line;
}

// A row that leaves out bells or insert expects silence and overwrite mode, so many rows switch
// insert on first and then check, by saying nothing, that the key ended it.
struct KeyCase {
  const char* name;
  std::string setup;                                // typed at once before anything else
  std::vector<Key> before = {};                     // then these, one at a time
  Key key;                                          // the key under test, through its PC key
  // Left empty where no second way is tested. With a value the whole case runs again through that
  // code.
  std::optional<std::uint8_t> ctrl = std::nullopt;  // the Ctrl code that must do the same
  Text text;                                        // afterwards
  std::size_t cursor;
  unsigned bells = 0;
  bool insert = false;
};

// Every key-table row that changes the text, the cursor or the mode, through its PC
// key and its Ctrl code, on an entry starting at row 5, column 1.
TEST(LineEditorTest, KeyTableRows) {
  // Deleting keeps insert mode, moving the cursor ends it. For Ctrl+End the keys Home, Right,
  // Right and Ins put the cursor at position 2, so "ab" remains and insert is off. A tab types 8 -
  // position % 8 characters: 2 at position 6, 3 at 5 and 8 at 0 or 8. They obey the mode like
  // typed ones: from the start of "abcdefghij" a tab replaces 8 letters and leaves "ij", or with
  // insert on pushes all ten to the right.
  const std::vector<KeyCase> cases = {
      {.name = "backspace deletes before the cursor",
       .setup = "abcdef",
       .key = kBackspace,
       .text = "abcde",
       .cursor = 5},
      {.name = "backspace in the middle",
       .setup = "abcdef",
       .before = {kLeft, kLeft},
       .key = kBackspace,
       .text = "abcef",
       .cursor = 3},
      {.name = "backspace at 0 deletes under the cursor",
       .setup = "abcdef",
       .before = {kHome},
       .key = kBackspace,
       .text = "bcdef",
       .cursor = 0},
      {.name = "backspace on an empty text",
       .setup = "",
       .key = kBackspace,
       .text = "",
       .cursor = 0},
      {.name = "backspace keeps insert",
       .setup = "abcdef",
       .before = {kIns},
       .key = kBackspace,
       .text = "abcde",
       .cursor = 5,
       .insert = true},
      {.name = "del under the cursor",
       .setup = "abcdef",
       .before = {kHome, kRight},
       .key = kDel,
       .text = "acdef",
       .cursor = 1},
      {.name = "del at the end", .setup = "abcdef", .key = kDel, .text = "abcdef", .cursor = 6},
      {.name = "del keeps insert",
       .setup = "abcdef",
       .before = {kHome, kIns},
       .key = kDel,
       .text = "bcdef",
       .cursor = 0,
       .insert = true},
      {.name = "tab at 6 types 2", .setup = "abcdef", .key = kTab, .text = "abcdef  ", .cursor = 8},
      {.name = "tab at 5 types 3", .setup = "abcde", .key = kTab, .text = "abcde   ", .cursor = 8},
      {.name = "tab at 8 types 8",
       .setup = "abcdefgh",
       .key = kTab,
       .text = "abcdefgh        ",
       .cursor = 16},
      {.name = "tab at 0 types 8", .setup = "", .key = kTab, .text = "        ", .cursor = 8},
      {.name = "tab overwrites",
       .setup = "abcdefghij",
       .before = {kHome},
       .key = kTab,
       .text = "        ij",
       .cursor = 8},
      {.name = "tab inserts in insert mode",
       .setup = "abcdefghij",
       .before = {kHome, kIns},
       .key = kTab,
       .text = "        abcdefghij",
       .cursor = 8,
       .insert = true},
      {.name = "ins switches insert on",
       .setup = "abcdef",
       .key = kIns,
       .ctrl = 18,
       .text = "abcdef",
       .cursor = 6,
       .insert = true},
      {.name = "ins switches insert off",
       .setup = "abcdef",
       .before = {kIns},
       .key = kIns,
       .ctrl = 18,
       .text = "abcdef",
       .cursor = 6},
      {.name = "left", .setup = "abcdef", .key = kLeft, .ctrl = 29, .text = "abcdef", .cursor = 5},
      {.name = "left ends insert",
       .setup = "abcdef",
       .before = {kIns},
       .key = kLeft,
       .ctrl = 29,
       .text = "abcdef",
       .cursor = 5},
      {.name = "left at 0 does nothing",
       .setup = "abcdef",
       .before = {kHome},
       .key = kLeft,
       .ctrl = 29,
       .text = "abcdef",
       .cursor = 0},
      {.name = "right",
       .setup = "abcdef",
       .before = {kHome},
       .key = kRight,
       .ctrl = 28,
       .text = "abcdef",
       .cursor = 1},
      {.name = "right at the end types a blank",
       .setup = "abcdef",
       .key = kRight,
       .ctrl = 28,
       .text = "abcdef ",
       .cursor = 7},
      {.name = "right ends insert",
       .setup = "abcdef",
       .before = {kHome, kIns},
       .key = kRight,
       .ctrl = 28,
       .text = "abcdef",
       .cursor = 1},
      {.name = "right at the end ends insert",
       .setup = "abcdef",
       .before = {kIns},
       .key = kRight,
       .ctrl = 28,
       .text = "abcdef ",
       .cursor = 7},
      {.name = "home",
       .setup = "abcdef",
       .before = {kIns},
       .key = kHome,
       .ctrl = 11,
       .text = "abcdef",
       .cursor = 0},
      {.name = "end",
       .setup = "abcdef",
       .before = {kHome, kIns},
       .key = kEnd,
       .ctrl = 14,
       .text = "abcdef",
       .cursor = 6},
      {.name = "ctrl+left",
       .setup = "one two",
       .before = {kIns},
       .key = ext(xc::kCtrlLeft),
       .ctrl = 2,
       .text = "one two",
       .cursor = 4},
      {.name = "ctrl+right",
       .setup = "one two",
       .before = {kHome, kIns},
       .key = ext(xc::kCtrlRight),
       .ctrl = 6,
       .text = "one two",
       .cursor = 4},
      {.name = "ctrl+end deletes to the end",
       .setup = "abcdef",
       .before = {kHome, kRight, kRight, kIns},
       .key = ext(xc::kCtrlEnd),
       .ctrl = 5,
       .text = "ab",
       .cursor = 2},
      {.name = "ctrl+end at the end",
       .setup = "abcdef",
       .key = ext(xc::kCtrlEnd),
       .ctrl = 5,
       .text = "abcdef",
       .cursor = 6},
      {.name = "esc erases",
       .setup = "abcdef",
       .before = {kLeft, kLeft, kIns},
       .key = ch(27),
       .ctrl = 21,
       .text = "",
       .cursor = 0},
      {.name = "ctrl+enter only ends insert",
       .setup = "abcdef",
       .before = {kLeft, kIns},
       .key = ch(10),
       .text = "abcdef",
       .cursor = 5},
      {.name = "a character after ins and left replaces",
       .setup = "abc",
       .before = {kIns, kLeft},
       .key = ch('x'),
       .text = "abx",
       .cursor = 3},
      {.name = "a character in insert mode inserts",
       .setup = "abc",
       .before = {kLeft, kIns},
       .key = ch('x'),
       .text = "abxc",
       .cursor = 3,
       .insert = true},
      {.name = "a character in overwrite mode replaces",
       .setup = "abc",
       .before = {kHome},
       .key = ch('x'),
       .text = "xbc",
       .cursor = 1},
  };
  for (const KeyCase& c : cases) {
    std::vector<Key> ways = {c.key};
    if (c.ctrl) ways.push_back(Key::character(*c.ctrl));
    for (const Key& key : ways) {
      SCOPED_TRACE(std::string(c.name) + " via " + describe(key) + " after \"" + c.setup + "\"");
      EditorOnScreen e;
      // Checks the waits on the way as well, so a screen that goes wrong for one key and is
      // repaired by the next still fails. The entries here fit on one row and do not scroll.
      e.onWait = [&] { EXPECT_TRUE(entryShowsText(e.screen, e.editor, cellIndex(5, 1))); };
      // The setup is typed at time 0 and the other keys start at second 1, so it is in the text
      // before the first of them acts.
      e.keys.type(c.setup);
      std::vector<Key> sequence = c.before;
      sequence.push_back(key);
      pressApart(e.keys, sequence, 1);
      // There is no Enter in the script: it would end the entry and move the print position, while
      // here the state right after the key is wanted.
      EXPECT_EQ(e.editor.readEntry().outcome, Entry::Outcome::EndOfInput);
      EXPECT_EQ(e.editor.text(), c.text);
      EXPECT_EQ(e.editor.cursor(), c.cursor);
      EXPECT_EQ(e.editor.insertMode(), c.insert);
      // The whole script is counted, so the setup and the keys before must be silent too.
      EXPECT_EQ(e.screen.takeBells(), c.bells);
      EXPECT_EQ(rowText(e.screen, 5), padded(c.text));
      EXPECT_EQ(e.screen.row(), 5);
      EXPECT_EQ(e.screen.column(), 1 + static_cast<int>(c.cursor));
      // The last shape belongs to the wait after the key under test, and it has to agree with the
      // insert mode checked above.
      EXPECT_EQ(e.shapes.back(), c.insert ? CursorShape::HalfBlock : CursorShape::Underline);
    }
  }
}

// Keys that leave the text, the cursor and insert mode alone: they sound the bell once,
// or do nothing at all.
TEST(LineEditorTest, KeysWithoutAnEditingEffect) {
  struct Group {
    const char* name;
    std::vector<Key> keys;
    unsigned bells;
  };
  // Both ends are included: 59 to 68 gives ten keys.
  auto extendedRange = [](int first, int last) {
    std::vector<Key> keys;
    for (int code = first; code <= last; ++code)
      keys.push_back(ext(static_cast<std::uint8_t>(code)));
    return keys;
  };
  // Strings the ranges together in order, for groups whose codes do not lie side by side.
  auto join = [](std::vector<std::vector<Key>> parts) {
    std::vector<Key> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The letter ranges hold 10, 9 and 7 codes, 26 in all, and the gaps between them, such as 26 to
  // 28 and 39 to 41, turn up in the ignored group. 120 to 131 are the ten digits and two signs, 84
  // to 113 three shift states of ten keys, and 135 to 140 three states of two. Bell and silence
  // are different results, so a key that moves from one group to the other fails.
  const std::vector<Group> groups = {
      {"F1 to F12", join({extendedRange(59, 68), {ext(133), ext(134)}}), 0},
      {"bell-only cursor and page keys",
       {ext(xc::kUp), ext(xc::kDown), ext(xc::kCtrlHome), ext(xc::kCtrlPgDn), ext(xc::kPgUp),
        ext(xc::kPgDn), ext(xc::kShiftTab), ext(xc::kCtrl2), ext(xc::kCtrlPrtSc),
        ext(xc::kCtrlPgUp)},
       1},
      {"bell-only ctrl codes", {ch(7), ch(12), ch(30), ch(31)}, 1},
      {"alt with a letter",
       join({extendedRange(16, 25), extendedRange(30, 38), extendedRange(44, 50)}), 1},
      {"alt with a digit, minus or equals", extendedRange(120, 131), 1},
      {"shift, ctrl and alt with F1 to F10", extendedRange(84, 113), 1},
      {"shift, ctrl and alt with F11 and F12", extendedRange(135, 140), 1},
      {"ignored keys",
       {Key::unknown(),
        Key::character(0),
        Key::character(253),
        ext(0),
        ext(1),
        ext(2),
        ext(14),
        ext(26),
        ext(27),
        ext(28),
        ext(39),
        ext(40),
        ext(41),
        ext(43),
        ext(51),
        ext(52),
        ext(53),
        ext(55),
        ext(69),
        ext(70),
        ext(74),
        ext(76),
        ext(78),
        ext(141),
        ext(160),
        ext(255)},
       0},
  };
  for (const Group& g : groups) {
    for (const Key& key : g.keys) {
      SCOPED_TRACE(std::string(g.name) + ": " + describe(key));
      // One editor per key, so that the bell count belongs to this key alone.
      EditorOnScreen e;
      e.keys.type("abcdef");
      // The cursor stands inside the text, at 6 - 2 = 4, with insert on. From there a deletion, a
      // move or a typed character would each show, and a move that came to nothing would still
      // give itself away by ending insert.
      pressApart(e.keys, {kLeft, kLeft, kIns, key}, 1);
      e.editor.readEntry();
      EXPECT_EQ(e.editor.text(), "abcdef");
      EXPECT_EQ(e.editor.cursor(), 4u);
      EXPECT_TRUE(e.editor.insertMode());
      EXPECT_EQ(e.screen.takeBells(), g.bells);
      EXPECT_EQ(rowText(e.screen, 5), padded("abcdef"));
      EXPECT_EQ(e.screen.column(), 5);
      // A function key or an ignored key must not bring up the label line on row 25 either.
      EXPECT_FALSE(e.screen.keyLabelsShown());
    }
  }
}

// The character keys put their code into the text and its glyph on the screen.
TEST(LineEditorTest, EveryCharacterKeyIsTyped) {
  // The codes below 32 that are typed and do not act as editing keys. 127 stands here, so the loop
  // below leaves it out to avoid testing it twice, and 253 is missing because that key is ignored.
  std::vector<std::uint8_t> codes = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127};
  // The counter is an int because an 8-bit one could not get past 255 and the loop would not end.
  for (int code = 32; code <= 255; ++code) {
    if (code != 253 && code != 127) codes.push_back(static_cast<std::uint8_t>(code));
  }
  for (std::uint8_t code : codes) {
    SCOPED_TRACE("code " + std::to_string(code));
    EditorOnScreen e;
    e.keys.press(Key::character(code));
    e.editor.readEntry();
    EXPECT_EQ(e.editor.text(), Text(1, static_cast<char>(code)));
    // For code 32 this cannot tell a typed blank from an untouched cell. The text above and the
    // column below can.
    EXPECT_EQ(e.screen.cell(5, 1).code, code);
    EXPECT_EQ(e.screen.column(), 2);
    EXPECT_EQ(e.screen.takeBells(), 0u);
  }
}

TEST(LineEditorTest, WordMoves) {
  // from is where the cursor is put before the move and to where it must end, both counted from 0.
  // right picks the direction.
  struct Case {
    Text text;
    std::size_t from;
    bool right;
    std::size_t to;
  };
  // Right goes to the first character of the next word, or to the end of the text if there is
  // none: from 1 in "x..  " that is 5. Left goes to the start of the word the cursor is in or
  // behind, or to 0: from 8 in "hello world" that is 6, and from 4 in "  ..x" it is 0. Punctuation
  // and the underscore separate words as blanks do, so "a_b" has its second word at 2.
  const std::vector<Case> cases = {
      {"one two three", 13, false, 8},
      {"one two three", 8, false, 4},
      {"one two three", 4, false, 0},
      {"one two three", 0, false, 0},
      {"one two three", 0, true, 4},
      {"one two three", 4, true, 8},
      {"one two three", 8, true, 13},
      {"one two three", 13, true, 13},
      {"hello world", 2, true, 6},
      {"hello world", 8, false, 6},
      {"ab,, cd", 7, false, 5},
      {"ab,, cd", 5, false, 0},
      {"ab,, cd", 0, true, 5},
      {"ab,, cd", 5, true, 7},
      {"ab,, cd", 3, true, 5},
      {"ab,, cd", 3, false, 0},
      {"a.b-c", 0, true, 2},
      {"a.b-c", 2, true, 4},
      {"a.b-c", 4, true, 5},
      {"a.b-c", 5, false, 4},
      {"  ..x", 0, true, 4},
      {"  ..x", 4, false, 0},
      {"x..  ", 5, false, 0},
      {"x..  ", 1, true, 5},
      {"a_b", 0, true, 2},
      {"caf\x82 bar", 0, true, 5},
      {"A1z9 Zz", 0, true, 5},
      {"A1z9 Zz", 7, false, 5},
  };
  for (const Case& c : cases) {
    const std::vector<Key> ways = c.right ? std::vector<Key>{ext(xc::kCtrlRight), ch(6)}
                                          : std::vector<Key>{ext(xc::kCtrlLeft), ch(2)};
    for (const Key& key : ways) {
      SCOPED_TRACE("\"" + c.text + "\" from " + std::to_string(c.from) + " by " + describe(key));
      EditorOnScreen e;
      e.keys.type(c.text);
      // Typing leaves the cursor at the end, so it goes home first and then right one step at a
      // time. from is at most the length of the text, so no step is taken at the end, where Right
      // would type a blank and change the text.
      std::vector<Key> sequence = {kHome};
      for (std::size_t i = 0; i < c.from; ++i) sequence.push_back(kRight);
      sequence.push_back(key);
      pressApart(e.keys, sequence, 1);
      e.editor.readEntry();
      // A word move must leave the text alone, also when it starts at the end, unlike the plain
      // Right key.
      EXPECT_EQ(e.editor.text(), c.text);
      EXPECT_EQ(e.editor.cursor(), c.to);
      EXPECT_EQ(e.screen.column(), 1 + static_cast<int>(c.to));
    }
  }
}

TEST(LineEditorTest, CtrlTTogglesTheKeyLabelLine) {
  EditorOnScreen e;
  const ShotsBySecond shots(e);
  e.keys.type("ab");
  // 20 is Ctrl+T. The labels come at second 1, a character is typed while they show at second 2,
  // and they go at second 3.
  pressApart(e.keys, {ch(20), ch('c'), ch(20)}, 1);
  e.editor.readEntry();
  // Ten labels of 8 columns each, together the 80 columns of row 25, which lies outside the text
  // window.
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  // Drawing the labels must not carry the cursor along: it stays behind "ab", in column 3 of row
  // 5.
  const Shot& shown = shots.at(1);
  EXPECT_EQ(rowOf(shown.screen, 25), labels);
  EXPECT_EQ(rowOf(shown.screen, 5), padded("ab"));
  EXPECT_EQ(shown.text, "ab");
  EXPECT_EQ(shown.row, 5);
  EXPECT_EQ(shown.column, 3);
  // Typing goes on in row 5 and leaves the label line as it was.
  const Shot& typed = shots.at(2);
  EXPECT_EQ(rowOf(typed.screen, 5), padded("abc"));
  EXPECT_EQ(rowOf(typed.screen, 25), labels);
  // The second Ctrl+T leaves the row blank.
  EXPECT_EQ(rowText(e.screen, 25), padded(""));
  EXPECT_FALSE(e.screen.keyLabelsShown());
  EXPECT_EQ(e.screen.column(), 4);
  EXPECT_EQ(e.screen.takeBells(), 0u);
}

TEST(LineEditorTest, BreakMovesToTheEndFirst) {
  // The break can arrive as the character 3 or as a key of its own, and both must give the same
  // result.
  for (const Key& key : {ch(3), Key::ctrlBreak()}) {
    SCOPED_TRACE(describe(key));
    EditorOnScreen e;
    e.keys.type("abcdef");
    // Home and Right put the cursor at position 1. "XY" therefore overwrites b and c and leaves
    // the cursor at 3, short of the end, so the final column 7 shows that the break moved it.
    pressApart(e.keys, {kHome, kRight}, 1);
    e.keys.type("XY", test::seconds(3));
    e.keys.press(key, test::seconds(3));  // the pending group goes in before the break
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Break);
    EXPECT_EQ(entry.text, "aXYdef");
    EXPECT_EQ(rowText(e.screen, 5), padded("aXYdef"));
    EXPECT_EQ(e.screen.row(), 5);
    EXPECT_EQ(e.screen.column(), 7);
  }
}

// Enter puts the print position back on the cell where the cursor stood.
TEST(LineEditorTest, EnterLeavesThePrintPositionAtTheCursor) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<Key> then;
    Text text;
    int column;
  };
  // Two steps left from position 3 give position 1 and so column 2. In the last case the Enter
  // typed with "abc" already ends the entry, and the one added at second 1 is not read any more.
  const std::vector<Case> cases = {
      {"at the end", "abc", {}, "abc", 4},
      {"in the middle", "abc", {kLeft, kLeft}, "abc", 2},
      {"at the start", "abc", {kHome}, "abc", 1},
      {"after esc", "abc", {ch(27)}, "", 1},
      {"with characters still pending", "abc\r", {}, "abc", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorOnScreen e;
    e.keys.type(c.typed);
    std::vector<Key> sequence = c.then;
    // Enter comes a second after the last key before it, so the cursor has settled by then.
    sequence.push_back(kEnter);
    pressApart(e.keys, sequence, 1);
    const Entry entry = e.editor.readEntry();
    EXPECT_EQ(entry.outcome, Entry::Outcome::Entered);
    EXPECT_EQ(entry.text, c.text);
    EXPECT_EQ(rowText(e.screen, 5), padded(c.text));
    EXPECT_EQ(e.screen.row(), 5);
    EXPECT_EQ(e.screen.column(), c.column);
  }
}

TEST(LineEditorTest, AFullLineRefusesMoreButStillOverwrites) {
  struct Case {
    const char* name;
    std::vector<std::string> strokes;  // each stroke's keys are pressed together
    // These run first although they are declared after the strokes, so a row lists what is typed
    // before where the cursor is put.
    std::vector<Key> keysBefore;       // pressed one at a time before the strokes
    Text text;
    std::size_t cursor;
    unsigned bells;
  };
  // 255 characters is the longest text the editor takes.
  const Text full(255, 'a');
  // The length counts, not the typing: overwriting is allowed while the text does not grow. After
  // one Left the cursor is at 254, where "X" replaces the last character, but "XY" would reach a
  // length of 256 and is refused whole, without moving the cursor. Bells count groups, so "bc"
  // pressed together costs one and 'b' and 'c' a second apart cost two. A deletion makes room for
  // exactly one insertion.
  const std::vector<Case> cases = {
      {"one more character", {"b"}, {}, full, 255, 1},
      {"two more, one group, one bell", {"bc"}, {}, full, 255, 1},
      {"two more, two groups", {"b", "c"}, {}, full, 255, 2},
      {"right at the end", {}, {kRight}, full, 255, 1},
      {"tab at the end", {"\t"}, {}, full, 255, 1},
      {"overwrite inside", {"X"}, {kHome}, "X" + Text(254, 'a'), 1, 0},
      {"overwrite the last character", {"X"}, {kLeft}, Text(254, 'a') + "X", 255, 0},
      {"overwrite a group reaching past the end", {"XY"}, {kLeft}, full, 254, 1},
      {"tab overwriting inside", {"\t"}, {kHome}, Text(8, ' ') + Text(247, 'a'), 8, 0},
      {"insert inside", {"Y"}, {kHome, kIns}, full, 0, 1},
      {"insert after a delete", {"Y"}, {kHome, kDel, kIns}, "Y" + Text(254, 'a'), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorOnScreen e;
    // The text covers cells on rows 5 to 8, well inside the window, so the first cell keeps its
    // place.
    e.onWait = [&] { EXPECT_TRUE(entryShowsText(e.screen, e.editor, cellIndex(5, 1))); };
    e.keys.type(full);
    pressApart(e.keys, c.keysBefore, 1);
    // The single keys take the seconds from 1 on, and the strokes start in the second after the
    // last of them.
    int second = 1 + static_cast<int>(c.keysBefore.size());
    // Each stroke gets a second of its own and so is a group of its own, while its characters
    // share that moment.
    for (const std::string& stroke : c.strokes) e.keys.type(stroke, test::seconds(second++));
    e.editor.readEntry();
    EXPECT_EQ(e.editor.text(), c.text);
    EXPECT_EQ(e.editor.cursor(), c.cursor);
    EXPECT_EQ(e.screen.takeBells(), c.bells);
    // Three full rows hold 240 characters, so row 8 shows the last 15 and row 9 has to stay blank.
    EXPECT_EQ(rowText(e.screen, 8), padded(c.text.substr(240)));
    EXPECT_EQ(rowText(e.screen, 9), padded(""));
  }
}

// An answer from row 10, column 71: ten cells on its first row, the rest on the next.
TEST(LineEditorTest, EditingAcrossTheRowBoundary) {
  EditorOnScreen e;
  e.screen.locate(10, 71);
  const ShotsBySecond shots(e);
  e.keys.type("abcdefghijklmno");
  // Screen and cursor as they must be after the step's keys, with the cursor given as a place on
  // the screen and not as a position in the text.
  struct Step {
    std::vector<Key> keys;  // pressed together
    Text text;
    std::string firstRowEnd;  // columns 71 to 80 of row 10
    std::string secondRow;    // columns 1 to 10 of row 11
    int row;
    int column;
  };
  // The first step has no keys, since the text is typed at second 0. Backspace at row 11, column 1
  // deletes j from the row above, and k moves up into column 80. Del then takes k away and l moves
  // up. With insert on, Z and Y go in at positions 9 and 10 on either side of the boundary. The
  // two Lefts end insert, so Q replaces Z. Later eleven characters leave "+" alone on row 11, and
  // deleting it must blank that cell.
  const std::vector<Step> steps = {
      {{}, "abcdefghijklmno", "abcdefghij", "klmno     ", 11, 6},
      {{kLeft}, "abcdefghijklmno", "abcdefghij", "klmno     ", 11, 5},
      {{kHome}, "abcdefghijklmno", "abcdefghij", "klmno     ", 10, 71},
      {{kEnd}, "abcdefghijklmno", "abcdefghij", "klmno     ", 11, 6},
      {{kLeft, kLeft, kLeft, kLeft, kLeft}, "abcdefghijklmno", "abcdefghij", "klmno     ", 11, 1},
      {{kLeft}, "abcdefghijklmno", "abcdefghij", "klmno     ", 10, 80},
      {{kRight}, "abcdefghijklmno", "abcdefghij", "klmno     ", 11, 1},
      {{kBackspace}, "abcdefghiklmno", "abcdefghik", "lmno      ", 10, 80},
      {{kDel}, "abcdefghilmno", "abcdefghil", "mno       ", 10, 80},
      {{kIns}, "abcdefghilmno", "abcdefghil", "mno       ", 10, 80},
      {{ch('Z')}, "abcdefghiZlmno", "abcdefghiZ", "lmno      ", 11, 1},
      {{ch('Y')}, "abcdefghiZYlmno", "abcdefghiZ", "Ylmno     ", 11, 2},
      {{kLeft}, "abcdefghiZYlmno", "abcdefghiZ", "Ylmno     ", 11, 1},
      {{kLeft}, "abcdefghiZYlmno", "abcdefghiZ", "Ylmno     ", 10, 80},
      {{ch('Q')}, "abcdefghiQYlmno", "abcdefghiQ", "Ylmno     ", 11, 1},
      {{ext(xc::kCtrlLeft)}, "abcdefghiQYlmno", "abcdefghiQ", "Ylmno     ", 10, 71},
      {{ext(xc::kCtrlEnd)}, "", "          ", "          ", 10, 71},
      {{ch('1'), ch('2'), ch('3'), ch('4'), ch('5'), ch('6'), ch('7'), ch('8'), ch('9'), ch('0'),
        ch('+')},
       "1234567890+",
       "1234567890",
       "+         ",
       11,
       2},
      {{kBackspace}, "1234567890", "1234567890", "          ", 11, 1},
      {{kBackspace}, "123456789", "123456789 ", "          ", 10, 80},
      {{ch('-')}, "123456789-", "123456789-", "          ", 11, 1},
      {{kLeft, kLeft}, "123456789-", "123456789-", "          ", 10, 79},
  };
  // Step i is pressed at second i, so its number is also the key of its shot. Where a step has
  // several keys, the shot shows the state after the last one.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const Key& key : steps[i].keys) e.keys.press(key, test::seconds(static_cast<int>(i)));
  }
  e.keys.press(kEnter, test::seconds(static_cast<int>(steps.size())));
  const Entry entry = e.editor.readEntry();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " gives \"" + s.text + "\"");
    // Checked after the entry is over, from the recorded shots, because the live screen has moved
    // on by then.
    const Shot& shot = shots.at(static_cast<int>(i));
    EXPECT_EQ(shot.text, s.text);
    // The first 70 columns must stay blank: moving characters back and forth may not touch what
    // stands before the entry.
    EXPECT_EQ(rowOf(shot.screen, 10), padded(std::string(70, ' ') + s.firstRowEnd));
    EXPECT_EQ(rowOf(shot.screen, 11), padded(s.secondRow));
    EXPECT_EQ(rowOf(shot.screen, 12), padded(""));
    EXPECT_EQ(shot.row, s.row);
    EXPECT_EQ(shot.column, s.column);
  }
  EXPECT_EQ(entry.text, "123456789-");
  // Enter on the first row: the line end starts there, so what follows goes on the row
  // that holds the rest of the answer.
  EXPECT_EQ(e.screen.row(), 10);
  // Two Lefts from position 10 give position 8, and 71 + 8 is column 79.
  EXPECT_EQ(e.screen.column(), 79);
  // The line end leads from row 10 to row 11, which is blank by now, so the message starts there
  // without a gap.
  e.screen.newLine();
  e.screen.printText("Redo from start");
  EXPECT_EQ(rowText(e.screen, 10), padded(std::string(70, ' ') + "123456789-"));
  EXPECT_EQ(rowText(e.screen, 11), padded("Redo from start"));
}

// Rows 1 to 25 each hold their own number; the window is rows 5 to 19.
void labelEveryRow(Screen& screen) {
  screen.resetTextWindow();
  for (int row = 1; row <= Screen::kRows; ++row) {
    screen.locate(row, 1);
    screen.printText("row " + std::to_string(row));
  }
  screen.setTextWindow(5, 19);
}

// The same on the window's bottom row: the move to the next row scrolls first.
TEST(LineEditorTest, AnEntryStartingInColumn81OfTheBottomRowScrolls) {
  EditorOnScreen e;
  labelEveryRow(e.screen);
  e.screen.locate(19, 75);
  // Six characters from column 75 fill the row up to column 80 and leave the print position beyond
  // it.
  e.screen.printText("Name? ");
  e.keys.type("ab");
  e.editor.readEntry();
  // The prompt has moved up a row: 6 + 68 + 6 characters make the full 80 columns.
  EXPECT_EQ(rowText(e.screen, 18), "row 19" + std::string(68, ' ') + "Name? ");
  EXPECT_EQ(rowText(e.screen, 19), padded("ab"));
  // Row 18's label is on row 17, which makes it one scroll and not two. Row 20, below the window,
  // keeps its own.
  EXPECT_EQ(rowText(e.screen, 17), padded("row 18"));
  EXPECT_EQ(rowText(e.screen, 20), padded("row 20"));
  EXPECT_EQ(e.screen.row(), 19);
  EXPECT_EQ(e.screen.column(), 3);
}

TEST(LineEditorTest, AnEntryOnTheBottomRowScrollsTheWindow) {
  EditorOnScreen e;
  labelEveryRow(e.screen);
  // Six cells are left on the bottom row, so the ten digits split into 6 and 4 and need one more
  // row than there is.
  e.screen.locate(19, 75);
  const ShotsBySecond shots(e);
  e.keys.type("0123456789");
  // The script must be counted along to read the shots: Home at 1, X at 2, Ins at 3, "AB" at 4,
  // End at 5, the run of z at 6, and from 7 to 11 Home, backspace, End, E and Enter.
  pressApart(e.keys, {kHome, ch('X'), kIns}, 1);
  e.keys.type("AB", test::seconds(4));
  e.keys.press(kEnd, test::seconds(5));
  // The text is 12 characters long here, 6 on its second row. 74 more fill that row to column 80,
  // and the cursor then needs a third row.
  e.keys.type(std::string(74, 'z'), test::seconds(6));
  pressApart(e.keys, {kHome, kBackspace, kEnd, ch('E'), kEnter}, 7);
  const Entry entry = e.editor.readEntry();

  // The labels above and below the window must survive every scroll, so this is asked again after
  // the changes that could damage them.
  auto outsideUntouched = [](const std::string& dump) {
    for (int row : {1, 2, 3, 4, 20, 21, 22, 23, 24, 25}) {
      EXPECT_EQ(rowOf(dump, row), padded("row " + std::to_string(row))) << "row " << row;
    }
  };
  // One scroll: the entry's start moved up to row 18 with the rest of the window.
  const Shot& typed = shots.at(0);
  outsideUntouched(typed.screen);
  // The window's top label has been pushed out, and each other label stands one row higher.
  EXPECT_EQ(rowOf(typed.screen, 5), padded("row 6"));
  EXPECT_EQ(rowOf(typed.screen, 17), padded("row 18"));
  EXPECT_EQ(rowOf(typed.screen, 18), "row 19" + std::string(68, ' ') + "012345");
  EXPECT_EQ(rowOf(typed.screen, 19), padded("6789"));
  EXPECT_EQ(typed.row, 19);
  EXPECT_EQ(typed.column, 5);

  // Home has to find the entry on row 18, where it went with the scroll, and not on row 19, where
  // it was started.
  const Shot& home = shots.at(1);
  EXPECT_EQ(home.row, 18);
  EXPECT_EQ(home.column, 75);
  const Shot& replaced = shots.at(2);
  EXPECT_EQ(rowOf(replaced.screen, 18), "row 19" + std::string(68, ' ') + "X12345");
  EXPECT_EQ(replaced.column, 76);
  // Insert at position 1 puts "AB" between X and 1, and the two characters pushed out of the first
  // row go to the front of the second.
  const Shot& inserted = shots.at(4);
  EXPECT_EQ(inserted.text, "XAB123456789");
  EXPECT_EQ(rowOf(inserted.screen, 18), "row 19" + std::string(68, ' ') + "XAB123");
  EXPECT_EQ(rowOf(inserted.screen, 19), padded("456789"));
  EXPECT_EQ(inserted.row, 18);
  EXPECT_EQ(inserted.column, 78);
  // Position 12 less the 6 cells of the first row gives column 7.
  EXPECT_EQ(shots.at(5).row, 19);
  EXPECT_EQ(shots.at(5).column, 7);

  // The second row filled to column 80 with the cursor at the end: a second scroll.
  const Shot& filled = shots.at(6);
  outsideUntouched(filled.screen);
  EXPECT_EQ(rowOf(filled.screen, 5), padded("row 7"));
  EXPECT_EQ(rowOf(filled.screen, 16), padded("row 18"));
  EXPECT_EQ(rowOf(filled.screen, 17), "row 19" + std::string(68, ' ') + "XAB123");
  EXPECT_EQ(rowOf(filled.screen, 18), "456789" + std::string(74, 'z'));
  EXPECT_EQ(rowOf(filled.screen, 19), padded(""));
  EXPECT_EQ(filled.row, 19);
  EXPECT_EQ(filled.column, 1);

  // A second scroll has taken the start of the entry up to row 17.
  EXPECT_EQ(shots.at(7).row, 17);
  EXPECT_EQ(shots.at(7).column, 75);
  // Backspace at position 0 deletes X, the character under the cursor. The whole text moves up by
  // one across both rows, and the last cell of the second row becomes blank.
  const Shot& deleted = shots.at(8);
  outsideUntouched(deleted.screen);
  EXPECT_EQ(rowOf(deleted.screen, 17), "row 19" + std::string(68, ' ') + "AB1234");
  EXPECT_EQ(rowOf(deleted.screen, 18), "56789" + std::string(74, 'z') + " ");
  EXPECT_EQ(deleted.row, 17);
  EXPECT_EQ(deleted.column, 75);
  EXPECT_EQ(shots.at(9).row, 18);
  EXPECT_EQ(shots.at(9).column, 80);
  // E fills column 80 again and the cursor goes to row 19. That row is already free, so there is
  // no third scroll, and row 16 keeps the label of row 18.
  const Shot& appended = shots.at(10);
  EXPECT_EQ(rowOf(appended.screen, 18), "56789" + std::string(74, 'z') + "E");
  EXPECT_EQ(rowOf(appended.screen, 19), padded(""));
  EXPECT_EQ(rowOf(appended.screen, 16), padded("row 18"));
  EXPECT_EQ(appended.row, 19);
  EXPECT_EQ(appended.column, 1);

  EXPECT_EQ(entry.text, "AB123456789" + std::string(74, 'z') + "E");
  EXPECT_EQ(e.screen.row(), 19);
  EXPECT_EQ(e.screen.column(), 1);
  outsideUntouched(test::dumpCharacters(e.screen));
}

// Enter with the cursor inside an entry whose end reaches column 80 of the bottom row:
// whatever moving to the end does to the window, the line end starts from the cell
// the cursor stood on, so the next output comes right below the entry.
TEST(LineEditorTest, EnterInsideAnEntryEndingAtTheBottomRightCell) {
  EditorOnScreen e;
  labelEveryRow(e.screen);
  e.screen.locate(19, 1);
  // 70 characters here and 10 inserted at the front give exactly 80, so the entry ends in the
  // bottom right cell with the cursor still at position 10.
  e.keys.type(std::string(70, 'a'));
  pressApart(e.keys, {kHome, kIns}, 1);
  e.keys.type(std::string(10, 'b'), test::seconds(3));
  e.keys.press(kEnter, test::seconds(4));
  const ShotsBySecond shots(e);
  const Entry entry = e.editor.readEntry();
  const Text answer = std::string(10, 'b') + std::string(70, 'a');
  EXPECT_EQ(entry.text, answer);
  // Before Enter nothing has scrolled: the answer fills row 19 and row 18 still has its own label.
  const Shot& before = shots.at(3);
  EXPECT_EQ(rowOf(before.screen, 19), answer);
  EXPECT_EQ(rowOf(before.screen, 18), padded("row 18"));
  EXPECT_EQ(before.column, 11);
  // The line end scrolls the window at most once in total. The checks below would find the answer
  // on row 17, with a blank row after it, if moving to the end and ending the line had both cost a
  // row.
  e.screen.newLine();
  e.screen.printText("Next");
  EXPECT_EQ(rowText(e.screen, 18), answer);
  EXPECT_EQ(rowText(e.screen, 19), padded("Next"));
  EXPECT_EQ(rowText(e.screen, 17), padded("row 18"));
  EXPECT_EQ(rowText(e.screen, 20), padded("row 20"));
}

// Keys queued before the entry starts: each wait for a key shows only the groups
// already put into the text.
TEST(LineEditorTest, ABurstArrivesInGroupsOfSixteen) {
  EditorOnScreen e;
  std::vector<Shot> shots;
  e.onWait = [&] { shots.push_back(shoot(e)); };
  const std::string burst = "abcdefghijklmnopqrst";
  e.keys.type(burst);
  // Enter comes a second later than the burst and is not queued with it, so the last four
  // characters are put in while the editor waits for it.
  e.keys.press(kEnter, test::seconds(1));
  const Entry entry = e.editor.readEntry();
  EXPECT_EQ(entry.text, burst);
  // One wait for each of the 20 characters and one for Enter. A wrong count stops the test here,
  // since the loop below relies on the indexes.
  ASSERT_EQ(shots.size(), 21u);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    // Waits 0 to 15 see nothing, 16 to 19 see the first group, and wait 20 sees all 20 characters
    // because the queue has run empty.
    const std::size_t shown = i < 16 ? 0 : (i < 20 ? 16 : 20);
    SCOPED_TRACE("wait " + std::to_string(i));
    EXPECT_EQ(shots[i].text, burst.substr(0, shown));
    EXPECT_EQ(rowOf(shots[i].screen, 5), padded(burst.substr(0, shown)));
    EXPECT_EQ(shots[i].column, 1 + static_cast<int>(shown));
  }
}

// A key of another kind puts the pending characters in before it acts.
TEST(LineEditorTest, AnyOtherKeyEndsTheGroup) {
  struct Case {
    Key key;
    Text afterKey;  // "abc" and the key, queued at once
    Text text;      // and then "XY", queued with them
  };
  // The second text shows where the key left the cursor. After Left it is on c, so X replaces c
  // and Y is added, giving "abXY". After Home "XY" replaces a and b. Keys without an effect on the
  // text end the group as well. The tab is no part of the group either: it acts at position 3 and
  // types 5 blanks.
  const std::vector<Case> cases = {
      {kLeft, "abc", "abXY"},
      {kHome, "abc", "XYc"},
      {kIns, "abc", "abcXY"},
      {ext(xc::kF1), "abc", "abcXY"},
      {ext(xc::kUp), "abc", "abcXY"},
      {Key::unknown(), "abc", "abcXY"},
      {ch(20), "abc", "abcXY"},
      {kBackspace, "ab", "abXY"},
      {ch(27), "", "XY"},
      {kTab, "abc     ", "abc     XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.key));
    EditorOnScreen e;
    std::vector<Shot> shots;
    e.onWait = [&] { shots.push_back(shoot(e)); };
    e.keys.type("abc");
    e.keys.press(c.key);
    e.keys.type("XY");
    e.editor.readEntry();
    // Six keys and the wait that meets the end of the input. shots[n] is taken before key n is
    // read, counted from 0, so the key under test falls between 3 and 4.
    ASSERT_EQ(shots.size(), 7u);
    EXPECT_EQ(shots[3].text, "");  // waiting for the key under test
    EXPECT_EQ(rowOf(shots[3].screen, 5), padded(""));
    EXPECT_EQ(shots[4].text, c.afterKey);  // the group went in when the key came
    EXPECT_EQ(rowOf(shots[4].screen, 5), padded(c.afterKey));
    // Nothing is queued behind "XY", so the last wait already shows it.
    EXPECT_EQ(shots[6].text, c.text);
    EXPECT_EQ(rowOf(shots[6].screen, 5), padded(c.text));
    // Ctrl+T is the one key of the table that switches the label line on, so here it is seen to
    // have acted although the text stays the same.
    EXPECT_EQ(e.screen.keyLabelsShown(), c.key == ch(20));
  }
}

TEST(LineEditorTest, AGroupThatWouldPassTheLimitIsRefusedWhole) {
  EditorOnScreen e;
  e.onWait = [&] { EXPECT_TRUE(entryShowsText(e.screen, e.editor, cellIndex(5, 1))); };
  // Fifteen groups make 240; the sixteenth would make 256 and goes entirely; the last
  // four still fit.
  e.keys.type(std::string(240, 'a') + std::string(16, 'b') + "cdef");
  e.editor.readEntry();
  EXPECT_EQ(e.editor.text(), std::string(240, 'a') + "cdef");
  EXPECT_EQ(e.screen.takeBells(), 1u);
  // Position 240 is the start of row 8, so the refused group has left neither characters nor a gap
  // there.
  EXPECT_EQ(rowText(e.screen, 8), padded("cdef"));
}

// A long run of mixed keys, some one at a time, some in bursts: at every wait the
// entry's cells show exactly the text, and nothing beyond it.
TEST(LineEditorTest, TheScreenFollowsTheTextThroughAMixedSequence) {
  EditorOnScreen e;
  // The prompt takes columns 30 to 35, and the entry starts in column 36 with 45 cells left on the
  // row.
  e.screen.locate(8, 30);
  e.screen.printText("Name? ");
  const std::string before = rowText(e.screen, 8).substr(0, 35);
  const int firstCell = cellIndex(8, 36);
  std::size_t longest = 0;
  std::size_t rowsCrossed = 0;
  int lastRow = 8;
  int waits = 0;
  e.onWait = [&] {
    ++waits;
    // ASSERT leaves just this callback, not the test, so the run goes on after a failure. The
    // wait's number tells how far it had come.
    ASSERT_TRUE(entryShowsText(e.screen, e.editor, firstCell)) << "at wait " << waits;
    EXPECT_EQ(e.shapes.back(),
              e.editor.insertMode() ? CursorShape::HalfBlock : CursorShape::Underline);
    EXPECT_EQ(rowText(e.screen, 8).substr(0, 35), before);
    // Even at full length the entry and the cursor behind it end on row 11, so these rows stay
    // blank and the window does not scroll, which keeps firstCell valid.
    for (int row : {5, 6, 7, 12, 13, 19}) ASSERT_EQ(rowText(e.screen, row), padded(""));
    longest = std::max(longest, e.editor.text().size());
    // Counts the waits at which the cursor stands on another row than at the one before.
    if (e.screen.row() != lastRow) ++rowsCrossed;
    lastRow = e.screen.row();
  };
  // Insert and the moves appear in both forms, as PC key and as Ctrl code. Up and F1 change no
  // text but still end a group.
  const std::vector<Key> edits = {kBackspace,
                                  kDel,
                                  kLeft,
                                  kRight,
                                  kHome,
                                  kEnd,
                                  ext(xc::kCtrlLeft),
                                  ext(xc::kCtrlRight),
                                  kIns,
                                  ch(18),
                                  kTab,
                                  ch(2),
                                  ch(6),
                                  ch(29),
                                  ch(28),
                                  ext(xc::kUp),
                                  ext(xc::kF1)};
  // A fixed seed, and an engine whose output the C++ standard lays down, so a failure comes back
  // with the same keys. The remainders are taken by hand because the library's distributions may
  // differ between implementations.
  std::mt19937 engine(20240611u);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  int second = 1;
  for (int i = 0; i < 3000; ++i) {
    // Of 100 values 55 type a character, 5 start a burst, 39 press an editing key and 1 erases.
    const std::uint32_t pick = random() % 100;
    if (pick < 55) {
      // Ten characters, with a blank, a full stop and a comma among them, so the word moves find
      // places to stop.
      e.keys.press(Key::character(static_cast<std::uint8_t>("ab c.d,eF9"[random() % 10])),
                   test::seconds(second++));
    } else if (pick < 60) {
      // A burst typed ahead: several keys at the same moment, characters and edits.
      const std::uint32_t length = 1 + random() % 24;
      for (std::uint32_t k = 0; k < length; ++k) {
        // About one key in four is an edit, which breaks up the groups inside the burst. The
        // others run through k to o by their place in it.
        e.keys.press(random() % 4 == 0 ? edits[random() % edits.size()]
                                       : Key::character(static_cast<std::uint8_t>('k' + k % 5)),
                     test::seconds(second));
      }
      ++second;
    } else if (pick < 99) {
      e.keys.press(edits[random() % edits.size()], test::seconds(second++));
    } else {
      // Kept rare, because Esc empties the text and Ctrl+End cuts it off at the cursor. With more
      // of them it would hardly grow long.
      e.keys.press(random() % 2 ? ch(27) : ext(xc::kCtrlEnd), test::seconds(second++));
    }
  }
  // The script has no Enter, so all its keys are worked off before this returns.
  e.editor.readEntry();
  EXPECT_TRUE(entryShowsText(e.screen, e.editor, firstCell));
  // The run must have reached the interesting places: near the limit, across rows.
  EXPECT_GE(longest, 200u);
  EXPECT_GE(rowsCrossed, 10u);
}

}  // namespace
}  // namespace veskamorlin
