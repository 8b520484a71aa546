#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/Screen.h"
#include "cp437/Cp437.h"
#include "kit/TestKit.h"
#include "protocol/AnsiRenderer.h"
#include "protocol/CursorStyleProbe.h"
#include "support/ScreenDump.h"
#include "support/VtermScreen.h"

namespace veskamorlin {
namespace {

using test::VtermScreen;
using Caps = TerminalCapabilities;

const std::filesystem::path kFixtureDir =
    std::filesystem::path(__FILE__).parent_path() / "fixtures";

// ---------------------------------------------------------------------------------------
// Building screens

using test::decodeUtf8;

// Puts one cell exactly, through the screen's own operations.
void putCell(Screen& screen, int row, int column, std::uint8_t code, std::uint8_t attribute) {
  screen.locate(row, column);
  const Attribute look(attribute);
  screen.setColor(look.foreground() + (look.blinks() ? 16 : 0), look.background(), 0);
  screen.putGlyph(code);
}

// A screen holding a fixture's cells (25 lines of characters, 25 of attributes).
Screen screenFromFixture(const std::string& name) {
  const test::FixtureLayers fixture = test::readFixture((kFixtureDir / name).string());
  Screen screen;
  screen.resetTextWindow();
  if (fixture.lines < 50) {
    ADD_FAILURE() << "fixture " << name << " has " << fixture.lines << " lines";
    return screen;
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::u32string characters =
        decodeUtf8(fixture.characters[static_cast<std::size_t>(row - 1)]);
    const std::string& attributes = fixture.attributes[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const auto code = unicodeToCp437(characters.at(static_cast<std::size_t>(column - 1)));
      const auto attribute = static_cast<std::uint8_t>(
          std::stoi(attributes.substr(static_cast<std::size_t>(column - 1) * 2, 2), nullptr, 16));
      putCell(screen, row, column, code.value_or('?'), attribute);
    }
  }
  return screen;
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtureDir)) {
    if (entry.path().extension() == ".screen") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every attribute byte once (rows 1 to 4, 64 cells each), each cell a different glyph.
Screen paletteScreen() {
  Screen screen;
  screen.resetTextWindow();
  for (int attribute = 0; attribute < 256; ++attribute) {
    putCell(screen, 1 + attribute / 64, 1 + attribute % 64,
            static_cast<std::uint8_t>('A' + attribute % 26), static_cast<std::uint8_t>(attribute));
  }
  return screen;
}

// ---------------------------------------------------------------------------------------
// What the emulator should show

std::string expectedCharacters(const Screen& screen, bool blinkingAsBlanks) {
  std::string out;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const ScreenCell& cell = screen.cell(row, column);
      appendCp437AsUtf8(out, blinkingAsBlanks && cell.look().blinks() ? ' ' : cell.code);
    }
    out += '\n';
  }
  return out;
}

std::string expectedAttributes(const Screen& screen, bool terminalBlinks) {
  std::string out;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const int attribute = screen.cell(row, column).attribute & (terminalBlinks ? 0xFF : 0x7F);
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", attribute);
      out += pair;
    }
    out += '\n';
  }
  return out;
}

::testing::AssertionResult showsScreen(const VtermScreen& vterm, const Screen& screen,
                                       const Caps& caps, bool blinkVisible = true) {
  const std::string wantCharacters = expectedCharacters(screen, !caps.blinks && !blinkVisible);
  const std::string wantAttributes =
      test::visibleAttributes(expectedAttributes(screen, caps.blinks), wantCharacters);
  const std::string gotCharacters = vterm.dumpCharacters();
  const std::string gotAttributes = test::visibleAttributes(vterm.dumpAttributes(), wantCharacters);
  if (wantCharacters == gotCharacters && wantAttributes == gotAttributes) {
    return ::testing::AssertionSuccess();
  }
  std::istringstream wc(wantCharacters), gc(gotCharacters), wa(wantAttributes), ga(gotAttributes);
  std::ostringstream report;
  report << "emulator differs from the model (model | emulator):\n";
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string w, g;
    std::getline(wc, w);
    std::getline(gc, g);
    if (w != g) report << "chr " << row << ": " << w << " | " << g << "\n";
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string w, g;
    std::getline(wa, w);
    std::getline(ga, g);
    if (w != g) report << "att " << row << ": " << w << "\n      | " << g << "\n";
  }
  return ::testing::AssertionFailure() << report.str();
}

// Every byte the renderer sends is either a character it means to show or the start of
// one of its own sequences: no cell's code reaches the terminal as a control.
::testing::AssertionResult onlyRendererSequences(const std::string& bytes) {
  auto fail = [&bytes](std::size_t at, const std::string& why) {
    std::string shown;
    for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      char hex[8];
      std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
      shown += hex;
    }
    return ::testing::AssertionFailure() << why << " at byte " << at << ": " << shown;
  };
  const std::string csiFinals = "mHABCDGJKXP@rlhqcub";
  // The cursor's colour while the run lasts, and the terminal's own again.
  const std::string_view oscs[] = {"\x1b]12;rgb:aa/aa/aa\x07", "\x1b]112\x07", "\x1b=", "\x1b>"};
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::string_view rest = std::string_view(bytes).substr(i);
    if (const auto osc = std::find_if(std::begin(oscs), std::end(oscs),
                                      [rest](std::string_view o) { return rest.starts_with(o); });
        osc != std::end(oscs)) {
      i += osc->size();
      continue;
    }
    if (c == 0x1B) {
      if (i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
        i += 2;
        continue;
      }
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return fail(i, "ESC not starting a CSI");
      std::size_t j = i + 2;
      while (j < bytes.size() &&
             (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';' ||
              bytes[j] == '?' || bytes[j] == ' ' || bytes[j] == '<' || bytes[j] == '>')) {
        ++j;
      }
      if (j >= bytes.size() || csiFinals.find(bytes[j]) == std::string::npos) {
        return fail(i, "unknown CSI");
      }
      i = j + 1;
      continue;
    }
    // Line ends and backspaces of the moves, and the CAN that starts the restore.
    if (c == '\r' || c == '\n' || c == '\b' || (c == 0x18 && i == 0)) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return fail(i, "a control character");
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && c < 0xC2) return fail(i, "a stray UTF-8 byte");
    const std::u32string decoded = decodeUtf8(bytes.substr(i, length));
    if (decoded.size() != 1 || (decoded[0] >= 0x80 && decoded[0] < 0xA0)) {
      return fail(i, "a C1 control");
    }
    i += length;
  }
  return ::testing::AssertionSuccess();
}

// The cells that some bytes write, found by drawing them over a screen of '#' from the
// cursor position they started from: the cells still '#' were not written.
std::vector<std::pair<int, int>> writtenCells(const std::string& bytes, int fromRow = 1,
                                              int fromColumn = 1) {
  VtermScreen canvas;
  canvas.feed("\x1b[H");  // cursor home
  canvas.feed(std::string(Screen::kRows * Screen::kColumns, '#'));
  canvas.feed("\x1b[" + std::to_string(fromRow) + ";" + std::to_string(fromColumn) + "H");
  canvas.feed(bytes);
  std::vector<std::pair<int, int>> cells;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      if (canvas.cell(row, column).character != U'#') cells.emplace_back(row, column);
    }
  }
  return cells;
}

struct Rig {
  explicit Rig(Caps caps, int rows = 25, int columns = 80) : renderer(caps), vterm(rows, columns) {
    renderer.setTerminalSize(rows, columns);
  }
  std::string render(const Screen& screen, CursorShape cursor = CursorShape::Hidden,
                     bool blinkVisible = true) {
    std::string bytes = renderer.render(screen, cursor, blinkVisible);
    startRow = vterm.cursorRow();
    startColumn = vterm.cursorColumn();
    vterm.feed(bytes);
    return bytes;
  }
  // The cells the last render wrote.
  std::vector<std::pair<int, int>> written(const std::string& bytes) const {
    return writtenCells(bytes, startRow, startColumn);
  }
  AnsiRenderer renderer;
  VtermScreen vterm;
  int startRow = 1;
  int startColumn = 1;
};

struct NamedCaps {
  const char* name;
  Caps caps;
};

const std::vector<NamedCaps>& capabilityTable();

// One set of the table by its name.
const Caps& capsNamed(std::string_view name) {
  for (const NamedCaps& entry : capabilityTable()) {
    if (entry.name == name) return entry.caps;
  }
  throw std::out_of_range("no capability set " + std::string(name));
}

const std::vector<NamedCaps>& capabilityTable() {
  static const std::vector<NamedCaps> table = {
      {"xterm", Caps{}},
      {"truecolor", Caps{.truecolor = true}},
      {"linux", Caps{.brightViaBold = true,
                     .alternateScreen = false,
                     .cursorStyle = Caps::CursorStyle::LinuxConsole,
                     .cursorColour = false,
                     .modifyOtherKeys = false}},
      {"no back-colour erase", Caps{.backColorErase = false}},
      {"kitty", Caps{.blinks = false, .backColorErase = false}},
      {"truecolor-no-blink",
       Caps{.truecolor = true, .blinks = false, .cursorStyle = Caps::CursorStyle::None}},
      {"xterm repeating glyphs", Caps{.repeatsGlyphs = true}},
  };
  return table;
}

// ---------------------------------------------------------------------------------------
// Whole screens

TEST(AnsiRendererTest, FirstRenderShowsEveryGoldenScreenExactly) {
  const std::vector<std::string> names = fixtureNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const Screen screen = screenFromFixture(name);
    for (const NamedCaps& entry : capabilityTable()) {
      SCOPED_TRACE(name + " on " + entry.name);
      Rig rig(entry.caps);
      const std::string bytes = rig.render(screen);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
      EXPECT_TRUE(onlyRendererSequences(bytes));
    }
  }
}

TEST(AnsiRendererTest, EveryAttributeShowsItsColoursAndBlink) {
  const Screen screen = paletteScreen();
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps);
    rig.render(screen);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
    // The PC's black background is drawn as black, never as the terminal's default.
    EXPECT_EQ(rig.vterm.cell(20, 40).background, 0);
    EXPECT_EQ(rig.vterm.cell(20, 40).foreground, 7);
  }
}

TEST(AnsiRendererTest, RedAndBlueAreSwappedIntoAnsiOrder) {
  // PC 1 is blue, ANSI 1 red: the emulator's raw ANSI index tells them apart.
  Screen screen;
  putCell(screen, 1, 1, 'b', 0x01);
  putCell(screen, 1, 2, 'r', 0x04);
  putCell(screen, 1, 3, 'y', 0x0E);
  putCell(screen, 1, 4, 'B', 0x10);
  Rig rig(capsNamed("xterm"));
  const std::string bytes = rig.render(screen);
  EXPECT_NE(bytes.find("\x1b[34mb"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("31mr"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("93my"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("30;44mB"), std::string::npos) << bytes;
}

TEST(AnsiRendererTest, TruecolorGivesTheExactVgaColours) {
  struct Case {
    std::uint8_t attribute;
    const char* foreground;
    const char* background;  // after the black of the first erase
  };
  const Case cases[] = {
      {0x06, "38;2;170;85;0", "48;2;0;0;0"},  // brown on black
      {0x1E, "38;2;255;255;85", "48;2;0;0;170"},
      {0x78, "38;2;85;85;85", "48;2;170;170;170"},
      {0x0D, "38;2;255;85;255", "48;2;0;0;0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground);
    Screen screen;
    putCell(screen, 3, 3, 'X', c.attribute);
    Rig rig(capsNamed("truecolor"));
    const std::string bytes = rig.render(screen);
    const std::string cellBytes = bytes.substr(0, bytes.find('X'));
    EXPECT_NE(cellBytes.rfind(c.foreground), std::string::npos) << bytes;
    EXPECT_NE(cellBytes.rfind(c.background), std::string::npos) << bytes;
    EXPECT_EQ(rig.vterm.cell(3, 3).foreground, c.attribute & 0x0F);
    EXPECT_EQ(rig.vterm.cell(3, 3).background, c.attribute >> 4);
  }
}

TEST(AnsiRendererTest, ControlCodeCellsShowAsTheirGlyphs) {
  Screen screen;
  std::vector<std::uint8_t> codes;
  for (int code = 0; code < 32; ++code) codes.push_back(static_cast<std::uint8_t>(code));
  for (int code : {127, 155, 255, 0x9B, 0x90, 0x9D})
    codes.push_back(static_cast<std::uint8_t>(code));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    putCell(screen, 2, 1 + static_cast<int>(i), codes[i], 0x1F);
  }
  // Row 25, column 80 too, with an escape code's glyph.
  putCell(screen, 25, 80, 27, 0x4E);
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps);
    const std::string bytes = rig.render(screen);
    EXPECT_TRUE(onlyRendererSequences(bytes));
    EXPECT_EQ(rig.vterm.rowText(2), test::rowText(screen, 2));
    EXPECT_EQ(rig.vterm.cell(25, 80).character, U'\u2190');
    EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
  }
}

TEST(AnsiRendererTest, TheLastCellDoesNotScrollTheTerminal) {
  Screen screen;
  screen.locate(1, 1);
  screen.printText("TOP ROW");
  putCell(screen, 25, 79, 'y', 0x0E);
  putCell(screen, 25, 80, 'z', 0x0C);
  Rig rig(capsNamed("xterm"));
  rig.render(screen);
  EXPECT_EQ(rig.vterm.rowText(1), test::padded("TOP ROW"));
  EXPECT_EQ(rig.vterm.cell(25, 80).character, U'z');
  EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));

  // Then a change right after the corner: the cursor is not assumed anywhere.
  putCell(screen, 1, 1, 't', 0x0C);
  putCell(screen, 25, 80, 'Z', 0x0C);
  putCell(screen, 2, 1, '2', 0x0C);
  rig.render(screen);
  EXPECT_EQ(rig.vterm.rowText(1), test::padded("tOP ROW"));
  EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));
}

// After a glyph in column 80 the terminal's cursor waits on that column to wrap: what
// follows for the row below, its erase above all, must not land there. Rows that end in
// column 80 above rows that go blank: from column 1, after cells kept or written, by a
// row's erase or the erase to the bottom, and below a window that scrolled.
TEST(AnsiRendererTest, AGlyphInColumn80StaysWhateverTheRowBelowDoes) {
  constexpr std::uint8_t kGuillemet = 0xAE;  // shows as U+00AB
  auto blanked = [](Screen& screen, int row, int from, int count) {
    for (int column = from; column < from + count; ++column) {
      putCell(screen, row, column, ' ', 0x07);
    }
  };
  auto written = [](Screen& screen, int row, int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      putCell(screen, row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), 0x07);
    }
  };
  // A window at rows 5 to 24 full of lines, so that its scroll is worth a scroll region.
  auto fullWindow = [&written](Screen& screen) {
    for (int row = 5; row <= 24; ++row) {
      written(screen, row, 1, std::string(70, static_cast<char>('A' + row)));
    }
    screen.setTextWindow(5, 24);
  };
  struct Case {
    const char* name;
    int columns;  // of a terminal 25 rows high
    std::function<void(Screen&)> before;
    std::function<void(Screen&)> change;
  };
  const Case cases[] = {
      {"the row below goes blank", 80, [&](Screen& screen) { written(screen, 11, 1, "abcdef"); },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         blanked(screen, 11, 1, 6);
       }},
      {"the same on a wider terminal", 100,
       [&](Screen& screen) { written(screen, 11, 1, "abcdef"); },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         blanked(screen, 11, 1, 6);
       }},
      {"the row below keeps its first cells", 80,
       [&](Screen& screen) { written(screen, 11, 1, "abcdefghij"); },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         blanked(screen, 11, 4, 7);
       }},
      {"the row below gets a new first cell", 80,
       [&](Screen& screen) { written(screen, 11, 1, "abcdefghij"); },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         putCell(screen, 11, 1, 'X', 0x07);
         blanked(screen, 11, 4, 7);
       }},
      {"a long row below goes blank", 80,
       [&](Screen& screen) { written(screen, 11, 1, std::string(40, 'x')); },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         blanked(screen, 11, 1, 40);
       }},
      {"the rows below go blank to the bottom", 80,
       [&](Screen& screen) {
         for (int row = 11; row <= 25; ++row) written(screen, row, 1, std::string(40, 'x'));
       },
       [&](Screen& screen) {
         putCell(screen, 10, 80, kGuillemet, 0x07);
         for (int row = 11; row <= 25; ++row) blanked(screen, row, 1, 40);
       }},
      {"the window's last row, and the row below it goes blank", 80,
       [&](Screen& screen) { written(screen, 25, 1, "abcdef"); },
       [&](Screen& screen) {
         putCell(screen, 24, 80, kGuillemet, 0x07);
         blanked(screen, 25, 1, 6);
       }},
      {"the same on a wider terminal, the window's last row", 100,
       [&](Screen& screen) { written(screen, 25, 1, "abcdef"); },
       [&](Screen& screen) {
         putCell(screen, 24, 80, kGuillemet, 0x07);
         blanked(screen, 25, 1, 6);
       }},
      {"the window scrolled and its new row printed to its end", 80,
       [&](Screen& screen) {
         written(screen, 25, 1, "abcdef");
         fullWindow(screen);
       },
       [&](Screen& screen) {
         blanked(screen, 25, 1, 6);
         screen.locate(24, 1);
         screen.newLine();
         screen.printText(std::string(79, 'z') + static_cast<char>(kGuillemet));
       }},
  };
  for (const NamedCaps& entry : capabilityTable()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + entry.name);
      Screen screen;
      c.before(screen);
      Rig rig(entry.caps, Screen::kRows, c.columns);
      rig.render(screen, CursorShape::Underline);
      c.change(screen);
      const std::string bytes = rig.render(screen, CursorShape::Underline);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps)) << test::shownBytes(bytes);
      EXPECT_EQ(rig.vterm.cursorRow(), screen.row()) << test::shownBytes(bytes);
      EXPECT_EQ(rig.vterm.cursorColumn(), std::min(screen.column(), Screen::kColumns))
          << test::shownBytes(bytes);
    }
  }
}

// A run of cells that ends in column 80 has no rest to erase, whatever its plan says:
// the glyph there stays, and a wider terminal's surround stays in its own colours.
TEST(AnsiRendererTest, ARunToColumn80ErasesNothingAfterIt) {
  for (const int columns : {80, 100}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    AnsiWriter writer{Caps{}};
    writer.setTerminalSize(Screen::kRows, columns);
    FrameRow row;
    row.fill(ShownCell{' ', 0x1F, true});
    row[78] = ShownCell{'y', 0x1F, true};
    row[79] = ShownCell{'z', 0x1F, true};
    writer.clearAll();
    writer.writeRun(CellRun{3, 79, 80, std::uint8_t{0x1F}}, row);
    const std::string bytes = writer.take();
    VtermScreen vterm(Screen::kRows, columns);
    vterm.feed(bytes);
    EXPECT_EQ(vterm.cell(3, 79).character, U'y') << test::shownBytes(bytes);
    EXPECT_EQ(vterm.cell(3, 80).character, U'z') << test::shownBytes(bytes);
    for (int column = Screen::kColumns + 1; column <= columns; ++column) {
      EXPECT_EQ(vterm.cell(3, column).background, -1)
          << "column " << column << test::shownBytes(bytes);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Differences

TEST(AnsiRendererTest, NothingChangedSendsNothing) {
  const Screen screen = screenFromFixture("frame.screen");
  for (const CursorShape cursor : {CursorShape::Hidden, CursorShape::Underline}) {
    Rig rig(capsNamed("xterm"));
    rig.render(screen, cursor);
    EXPECT_EQ(rig.render(screen, cursor), "");
  }
}

TEST(AnsiRendererTest, OneChangedCharacterSendsFewBytes) {
  struct Case {
    const char* name;
    int row, column;
    std::uint8_t attribute;
    CursorShape cursor;
  };
  const Case cases[] = {
      {"same colour mid-screen", 12, 40, 0x07, CursorShape::Hidden},
      {"new colour mid-screen", 12, 40, 0x8C, CursorShape::Hidden},
      {"typed at the cursor", 10, 30, 0x0B, CursorShape::Underline},
      {"in column 80", 7, 80, 0x0B, CursorShape::HalfBlock},
      {"in the corner", 25, 80, 0x0C, CursorShape::Hidden},
  };
  for (const NamedCaps& entry : capabilityTable()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + entry.name);
      Screen screen = screenFromFixture("frame.screen");
      screen.locate(c.row, c.column);
      Rig rig(entry.caps);
      rig.render(screen, c.cursor);
      putCell(screen, c.row, c.column, 'Q', c.attribute);
      const std::string bytes = rig.render(screen, c.cursor);
      EXPECT_LT(bytes.size(), 30u) << bytes;
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
      EXPECT_EQ(rig.written(bytes), (std::vector<std::pair<int, int>>{{c.row, c.column}}));
    }
  }
}

// The renderer remakes only the rows whose stamps changed: screens made apart, by the
// same steps, must not pass for one another.
TEST(AnsiRendererTest, ScreensMadeApartAreNeverTakenForEachOther) {
  auto made = [](char letter) {
    Screen screen = screenFromFixture("frame.screen");
    screen.locate(12, 30);
    screen.printText(std::string(5, letter));
    return screen;
  };
  const Screen first = made('A');
  const Screen second = made('B');
  Rig rig(capsNamed("xterm"));
  for (const Screen* screen : {&first, &second, &first}) {
    rig.render(*screen);
    EXPECT_TRUE(showsScreen(rig.vterm, *screen, capsNamed("xterm")));
  }
}

// A frame with the text window at rows 5 to 19 full of lines, each its own letter.
Screen windowScreen(std::uint8_t textColour) {
  Screen screen = screenFromFixture("frame.screen");
  screen.setTextWindow(5, 19);
  screen.setColor(textColour & 0x0F, textColour >> 4, 0);
  for (int line = 1; line <= 15; ++line) {
    screen.printText(
        std::string(static_cast<std::size_t>(40 + line), static_cast<char>('@' + line)));
    if (line < 15) screen.newLine();
  }
  return screen;
}

// What an answer's keys cost: a character typed at the cursor is its own bytes and
// nothing else, a backspace is BS, blank, BS, and a row written to its end runs on into
// the next row by the terminal's own wrap.
TEST(AnsiRendererTest, TypingCostsTheCharactersAndLittleElse) {
  struct Case {
    const char* name;
    std::function<void(Screen&)> edit;
    std::string bytes;
  };
  const Case cases[] = {
      {"a character", [](Screen& screen) { screen.printText("a"); }, "a"},
      {"a box glyph", [](Screen& screen) { screen.putGlyph(201); }, "\u2554"},
      // It looks like the blank it replaces, but copies as a character of its own.
      {"code 255 over a blank", [](Screen& screen) { screen.putGlyph(255); }, "\u00A0"},
      {"a backspace",
       [](Screen& screen) {
         screen.stepBack();
         screen.putGlyph(' ');
         screen.stepBack();
       },
       "\b \b"},
  };
  for (const NamedCaps& entry : capabilityTable()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + entry.name);
      Screen screen = screenFromFixture("frame.screen");
      screen.setTextWindow(5, 19);
      screen.setColor(11, 0, 0);
      screen.printText("Name of Horse? Bo");
      Rig rig(entry.caps);
      rig.render(screen, CursorShape::Underline);
      c.edit(screen);
      EXPECT_EQ(rig.render(screen, CursorShape::Underline), c.bytes);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
      EXPECT_EQ(rig.vterm.cursorColumn(), screen.column());
    }
  }
  // An answer that runs past column 80 goes on in the next row without a move.
  Screen screen = screenFromFixture("frame.screen");
  screen.setTextWindow(5, 19);
  screen.setColor(11, 0, 0);
  Rig rig(capsNamed("xterm"));
  rig.render(screen, CursorShape::Underline);
  screen.printText(std::string(79, 'x'));
  rig.render(screen, CursorShape::Underline);
  screen.putGlyph('y');  // column 80
  screen.putGlyph('z');  // column 1 of the next row
  EXPECT_EQ(rig.render(screen, CursorShape::Underline), "yz");
  EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));
}

// An edit in the middle of a long answer moves the rest of it by a cell: rows shifted
// by insert and delete character where the terminal has them, each row's shift and new
// cells instead of the whole tail; without them the tail is drawn, and both show the same.
TEST(AnsiRendererTest, AnEditInTheMiddleOfALongAnswerShiftsTheRows) {
  std::string answer;
  for (int i = 0; i < 200; ++i) answer += static_cast<char>('a' + i % 26);
  auto answerScreen = [](const std::string& text) {
    Screen screen = screenFromFixture("frame.screen");
    screen.setTextWindow(5, 19);
    screen.setColor(11, 0, 0);
    screen.tabTo(25);
    for (const char c : "Name of Horse? " + text) screen.putGlyph(static_cast<std::uint8_t>(c));
    return screen;
  };
  std::string inserted = answer;
  inserted.insert(100, "#");
  std::string deleted = answer;
  deleted.erase(100, 1);
  struct Case {
    const char* name;
    const std::string& after;
  };
  const Case cases[] = {{"a character inserted", inserted}, {"a character deleted", deleted}};
  for (const bool insertDelete : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (insertDelete ? " with ICH/DCH" : " without"));
      Caps caps;
      caps.insertDelete = insertDelete;
      Rig rig(caps);
      rig.render(answerScreen(answer), CursorShape::Underline);
      const Screen edited = answerScreen(c.after);
      const std::string bytes = rig.render(edited, CursorShape::Underline);
      EXPECT_TRUE(showsScreen(rig.vterm, edited, caps));
      EXPECT_TRUE(onlyRendererSequences(bytes));
      if (insertDelete) {
        // Each row's shift and the cell it brings: an insert of "#" needs no move between.
        EXPECT_LT(bytes.size(), 30u) << bytes;
        if (&c.after == &inserted) {
          EXPECT_NE(bytes.find("\x1b[@#"), std::string::npos) << bytes;
        }
      } else {
        EXPECT_EQ(bytes.find('@'), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find('P'), std::string::npos) << bytes;
      }
    }
  }
  // On a terminal wider than the screen an insert pushes column 80 into the surround,
  // which is blanked again in the terminal's own colours; no delete pulls it in.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on 100 columns");
    Rig rig(Caps{}, Screen::kRows, 100);
    rig.render(answerScreen(answer), CursorShape::Underline);
    const Screen edited = answerScreen(c.after);
    const std::string bytes = rig.render(edited, CursorShape::Underline);
    EXPECT_TRUE(showsScreen(rig.vterm, edited, Caps{}));
    EXPECT_EQ(bytes.find('P'), std::string::npos) << bytes;
    if (&c.after == &inserted) {
      EXPECT_NE(bytes.find('@'), std::string::npos) << bytes;
      EXPECT_LT(bytes.size(), 70u) << bytes;
    }
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = Screen::kColumns + 1; column <= 100; ++column) {
        const VtermScreen::Cell cell = rig.vterm.cell(row, column);
        ASSERT_TRUE(cell.character == 0 || cell.character == U' ')
            << "row " << row << " column " << column;
        ASSERT_EQ(cell.background, -1) << "row " << row << " column " << column;
      }
    }
  }
}

// The window's scroll is repeated on the terminal only where the console says the window
// scrolled: rows that merely look shifted are drawn.
TEST(AnsiRendererTest, OnlyTheConsolesOwnScrollIsRepeated) {
  Screen scrolled = windowScreen(0x0B);
  Screen drawn = windowScreen(0x0B);
  Rig viaScroll(capsNamed("xterm"));
  Rig viaDrawing(capsNamed("xterm"));
  viaScroll.render(scrolled);
  viaDrawing.render(drawn);
  scrolled.newLine();  // the window scrolls: row 6 comes up to row 5 and so on
  for (int row = 5; row <= 19; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell& cell = scrolled.cell(row, column);
      putCell(drawn, row, column, cell.code, cell.attribute);
    }
  }
  const std::string scrollBytes = viaScroll.render(scrolled);
  const std::string drawnBytes = viaDrawing.render(drawn);
  EXPECT_NE(scrollBytes.find("\x1b[5;19r"), std::string::npos) << scrollBytes;
  EXPECT_EQ(drawnBytes.find("r\x1b"), std::string::npos) << drawnBytes;
  EXPECT_TRUE(showsScreen(viaScroll.vterm, scrolled, viaScroll.renderer.capabilities()));
  EXPECT_TRUE(showsScreen(viaDrawing.vterm, drawn, viaDrawing.renderer.capabilities()));
}

// UTF-8 text filled up with blanks to a terminal's width.
std::string paddedTo(std::string text, int columns) {
  const auto cells = static_cast<int>(decodeUtf8(text).size());
  text.append(static_cast<std::size_t>(std::max(columns - cells, 0)), ' ');
  return text;
}

// What the user's terminal showed before the run: a few lines of a shell, in the user's
// own colours, the cursor after a prompt.
struct UsersScreen {
  std::vector<std::string> rows;
  int cursorRow = 0;
  int cursorColumn = 0;

  static UsersScreen drawnOn(VtermScreen& vterm, int lines) {
    for (int line = 1; line <= lines; ++line) vterm.feed("line " + std::to_string(line) + "\r\n");
    vterm.feed("$ ");
    return seenOn(vterm);
  }
  static UsersScreen seenOn(const VtermScreen& vterm) {
    UsersScreen seen;
    for (int row = 1; row <= vterm.rows(); ++row) seen.rows.push_back(vterm.rowText(row));
    seen.cursorRow = vterm.cursorRow();
    seen.cursorColumn = vterm.cursorColumn();
    return seen;
  }
  bool operator==(const UsersScreen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const UsersScreen& screen) {
  for (const std::string& row : screen.rows) out << "|" << row << "|\n";
  return out << "cursor " << screen.cursorRow << "," << screen.cursorColumn;
}

// The normal end: the last frame shows the cursor in its original style, and finish adds
// only what gives the terminal back: each sequence once, and none of what only a signal
// needs (CAN, the region reset). With an alternate screen the user's screen comes back
// exactly as it was; without one the terminal is blank in its own colours.
TEST(AnsiRendererTest, TheNormalEndSendsEachSequenceOnce) {
  for (const char* name : {"xterm", "linux"}) {
    SCOPED_TRACE(name);
    const Caps& caps = capsNamed(name);
    Rig rig(caps);
    const UsersScreen before = UsersScreen::drawnOn(rig.vterm, 6);
    rig.vterm.feed(rig.renderer.writer().start());
    Screen screen = screenFromFixture("horse-a-result.screen");
    rig.render(screen, CursorShape::Underline);
    screen.resetTextWindow();
    screen.clearScreen();
    const std::string lastFrame = rig.render(screen, CursorShape::Original);
    const std::string finish = rig.renderer.finish(screen);
    rig.vterm.feed(finish);
    const std::string end = lastFrame + finish;
    auto count = [&end](std::string_view what) {
      std::size_t n = 0;
      for (std::size_t at = end.find(what); at != std::string::npos; at = end.find(what, at + 1)) {
        ++n;
      }
      return n;
    };
    EXPECT_EQ(count("\x18"), 0u) << end;
    EXPECT_EQ(count("\x1b[r"), 0u) << end;
    EXPECT_TRUE(rig.vterm.cursorVisible());
    EXPECT_TRUE(onlyRendererSequences(finish));
    if (caps.alternateScreen) {
      EXPECT_EQ(count("\x1b[0 q"), 1u) << end;
      EXPECT_EQ(count("\x1b[?25h"), 0u) << end;  // shown already, in the entry's shape
      EXPECT_EQ(finish, "\x1b[?1049l\x1b[0m\x1b]112\x07\x1b[>4m");
      EXPECT_EQ(UsersScreen::seenOn(rig.vterm), before);
      EXPECT_TRUE(rig.vterm.scrollback().empty());
    } else {
      EXPECT_EQ(count("\x1b[?0c"), 1u) << end;
      EXPECT_EQ(finish, "\x1b[0m\x1b[2H\x1b[J\x1b[H\x1b[K");
      for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(rig.vterm.rowText(row), test::padded("")) << row;
        EXPECT_EQ(rig.vterm.cell(row, 1).background, -1) << row;
      }
      EXPECT_EQ(rig.vterm.cursorRow(), 1);
      EXPECT_EQ(rig.vterm.cursorColumn(), 1);
    }
    // After the end the next character is the shell's, in its own colours.
    rig.vterm.feed("Z");
    const auto cell = rig.vterm.cell(rig.vterm.cursorRow(), rig.vterm.cursorColumn() - 1);
    EXPECT_EQ(cell.character, U'Z');
    EXPECT_EQ(cell.background, -1);
    EXPECT_EQ(cell.foreground, -1);
  }
}

// After a stop, what the terminal showed of the screen down to the cursor is carried back
// onto the user's screen as lines in their PC colours, below the user's own lines, and
// the shell goes on on the next line in its own colours: at the normal end through
// finish, after a signal through the restore followed by the prepared rows.
// The carried rows are kept from frame to frame, the cursor's row made again only from
// its first change: after any run of edits they are what a renderer that never saw the
// earlier frames makes of the screen.
TEST(AnsiRendererTest, CarriedRowsKeptFromKeyToKeyAreThoseMadeAfresh) {
  Screen screen = screenFromFixture("frame.screen");
  screen.locate(10, 20);
  screen.setColor(14, 1, 0);
  const std::function<void(Screen&)> edits[] = {
      [](Screen& s) { s.printText("abc"); },
      [](Screen& s) {
        s.setColor(12, 0, 0);
        s.printText("de");
      },
      [](Screen& s) { s.stepBack(); },  // Backspace: the cursor back, the cell kept
      [](Screen& s) {
        const int column = s.column();
        s.locate(10, 21);
        s.setColor(10, 2, 0);
        s.printText("Z");  // a change before the end, in a colour of its own
        s.locate(10, column);
      },
      [](Screen& s) { s.printText(std::string(70, 'w')); },  // on past the row's end
      [](Screen& s) { s.locate(10, 81 - 1); },
      [](Screen& s) { s.locate(9, 5); },  // another row: the rows above change too
      [](Screen& s) { s.locate(10, 3); },
      [](Screen& s) { s.locate(1, 1); },  // nothing carried
      [](Screen& s) { s.locate(10, 25); },
  };
  AnsiRenderer kept(capsNamed("xterm"));
  for (std::size_t step = 0; step < std::size(edits); ++step) {
    SCOPED_TRACE(step);
    edits[step](screen);
    AnsiRenderer fresh(capsNamed("xterm"));
    EXPECT_EQ(kept.carriedRows(screen), fresh.carriedRows(screen));
  }
}

TEST(AnsiRendererTest, AStopsRowsAreCarriedBackBelowTheUsersLines) {
  struct Case {
    const char* name;
    int terminalRows;
    int terminalColumns;
    int cursorRow;
    int cursorColumn;
    bool labelLine;
    int firstRow;     // the screen's row carried first
    int rowsCarried;  // whole or in part
    int lastColumns;  // of the last row carried
  };
  const Case cases[] = {
      {"below the report, column 1", 25, 80, 8, 1, false, 1, 7, 80},
      {"after *Break*, mid-row", 25, 80, 6, 24, false, 1, 6, 23},
      {"past the row's end", 25, 80, 6, 81, false, 1, 6, 80},
      {"a wider terminal", 30, 100, 6, 24, false, 1, 6, 23},
      {"24 rows with the label line", 24, 80, 7, 1, true, 2, 5, 80},
      {"the top left: nothing", 25, 80, 1, 1, false, 1, 0, 0},
  };
  for (const char* name : {"xterm", "kitty", "truecolor-no-blink"}) {
    for (const Case& c : cases) {
      for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " on " + name + (bySignal ? ", by a signal" : ""));
        const Caps& caps = capsNamed(name);
        Rig rig(caps, c.terminalRows, c.terminalColumns);
        UsersScreen::drawnOn(rig.vterm, 3);
        rig.vterm.feed("\r\n");  // the shell's line end after the command
        rig.vterm.feed(rig.renderer.writer().start());
        Screen screen = screenFromFixture("horse-a-key-race.screen");
        putCell(screen, 2, 5, 'B', 0x8C);  // blinking, where the terminal blinks
        if (c.labelLine) screen.toggleKeyLabels();
        screen.locate(c.cursorRow, std::min(c.cursorColumn, 80));
        if (c.cursorColumn == 81) screen.putGlyph('>');
        rig.render(screen, CursorShape::Original);
        std::string bytes;
        if (bySignal) {
          bytes = rig.renderer.writer().restore() + rig.renderer.carriedRows(screen);
        } else {
          bytes = rig.renderer.finish(screen);
        }
        EXPECT_TRUE(onlyRendererSequences(bytes));
        rig.vterm.feed(bytes);

        std::vector<std::string> rows;
        for (const auto& row : rig.vterm.scrollback()) rows.push_back(row.text);
        const int scrolled = static_cast<int>(rows.size());
        for (int row = 1; row <= rig.vterm.rows(); ++row) rows.push_back(rig.vterm.rowText(row));
        std::vector<std::string> want;
        for (int line = 1; line <= 3; ++line) {
          want.push_back(paddedTo("line " + std::to_string(line), c.terminalColumns));
        }
        want.push_back(paddedTo("$ ", c.terminalColumns));
        for (int i = 0; i < c.rowsCarried; ++i) {
          std::string row = test::rowText(screen, c.firstRow + i);
          if (i == c.rowsCarried - 1) {
            const std::u32string cells = decodeUtf8(row).substr(0, c.lastColumns);
            row.clear();
            for (const char32_t cell : cells) appendCp437AsUtf8(row, *unicodeToCp437(cell));
          }
          want.push_back(paddedTo(row, c.terminalColumns));
        }
        // The shell's next line, where the cursor stands.
        want.push_back(paddedTo("", c.terminalColumns));
        ASSERT_GE(rows.size(), want.size());
        const std::vector<std::string> got(rows.begin(), rows.begin() + want.size());
        EXPECT_EQ(got, want);
        for (std::size_t i = want.size(); i < rows.size(); ++i) {
          EXPECT_EQ(rows[i], paddedTo("", c.terminalColumns)) << i;
        }
        const int cursorLine = static_cast<int>(want.size()) - scrolled;
        EXPECT_EQ(rig.vterm.cursorRow(), cursorLine);
        EXPECT_EQ(rig.vterm.cursorColumn(), 1);
        // The carried rows in the PC's colours, the shell's line in its own.
        if (c.rowsCarried > 0 && cursorLine > c.rowsCarried) {
          const int topCarried = cursorLine - c.rowsCarried;
          for (int i = 0; i < c.rowsCarried; ++i) {
            const int columns = i == c.rowsCarried - 1 ? c.lastColumns : 80;
            for (int column = 1; column <= columns; ++column) {
              const ScreenCell& model = screen.cell(c.firstRow + i, column);
              const auto shown = rig.vterm.cell(topCarried + i, column);
              ASSERT_EQ(shown.background, (model.attribute >> 4) & 7) << i << "," << column;
              if (model.code != ' ') {
                ASSERT_EQ(shown.foreground, model.attribute & 0x0F) << i << "," << column;
                ASSERT_EQ(shown.blink, caps.blinks && (model.attribute & 0x80) != 0);
              }
            }
            for (int column = columns + 1; column <= c.terminalColumns; ++column) {
              ASSERT_EQ(rig.vterm.cell(topCarried + i, column).background, -1) << column;
            }
          }
        }
        for (int column = 1; column <= c.terminalColumns; ++column) {
          ASSERT_EQ(rig.vterm.cell(cursorLine, column).background, -1) << column;
        }
      }
    }
  }
}

// On a terminal wider than the screen a scroll brings its rows in blank across the whole
// width: made in the terminal's own colours, the surround keeps them, and the screen's
// part of those rows is drawn.
TEST(AnsiRendererTest, AScrollOnAWiderTerminalLeavesTheSurroundAlone) {
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps, 27, 86);
    Screen screen = windowScreen(0x2A);  // bright green on green
    rig.render(screen);
    screen.newLine();
    screen.printText("scrolled in");
    rig.render(screen);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
    for (int row = 1; row <= 27; ++row) {
      for (int column = row <= 25 ? 81 : 1; column <= 86; ++column) {
        ASSERT_EQ(rig.vterm.cell(row, column).background, -1) << row << "," << column;
      }
    }
  }
}

TEST(AnsiRendererTest, AWindowScrollUsesTheScrollRegion) {
  struct Case {
    const char* name;
    std::uint8_t colour;
    int scrolls;
  };
  const Case cases[] = {
      {"one row", 0x0B, 1},
      {"three rows", 0x0B, 3},
      {"blue background", 0x1F, 1},
      {"blinking colour", 0x8C, 2},
  };
  for (const NamedCaps& entry : capabilityTable()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + entry.name);
      Screen screen = windowScreen(c.colour);
      Rig rig(entry.caps);
      rig.render(screen);
      for (int i = 0; i < c.scrolls; ++i) {
        screen.newLine();
        screen.printText("new " + std::to_string(i));
      }
      const std::string bytes = rig.render(screen);
      EXPECT_NE(bytes.find("\x1b[5;19r"), std::string::npos) << bytes;
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
      EXPECT_TRUE(onlyRendererSequences(bytes));
      // Far less than the 15 rows drawn again.
      EXPECT_LT(bytes.size(), entry.caps.backColorErase ? 100u : 100u + 80u * c.scrolls) << bytes;
      // Nothing outside the window is written.
      for (const auto& [row, column] : rig.written(bytes)) {
        EXPECT_TRUE(row >= 5 && row <= 19) << row << "," << column;
      }
      // Where erasing does not paint the background, the rows brought in are written
      // cell by cell.
      if (!entry.caps.backColorErase) {
        const std::string afterRegion = bytes.substr(bytes.rfind("\x1b[r"));
        const auto written = writtenCells(afterRegion);
        for (int row = 20 - c.scrolls; row <= 19; ++row) {
          for (int column = 1; column <= 80; ++column) {
            EXPECT_NE(std::find(written.begin(), written.end(), std::pair{row, column}),
                      written.end())
                << row << "," << column;
          }
        }
      }
      // And the region is given back: the next whole-screen change still lands right.
      screen.resetTextWindow();
      screen.locate(25, 1);
      screen.printText("row 25");
      rig.render(screen);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
    }
  }
}

// The dialogue's screens one after the other, as the program goes through them: the
// title, the frame, the result, a report that scrolls the whole screen at the bottom
// row, and the final clear. Each shows exactly, and none of them reaches the terminal's
// scrollback.
TEST(AnsiRendererTest, NothingDrawnGoesIntoTheScrollback) {
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps);
    auto show = [&rig, &entry](const Screen& screen, const char* what) {
      const std::string bytes = rig.render(screen);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps)) << what;
      EXPECT_TRUE(onlyRendererSequences(bytes)) << what;
      EXPECT_TRUE(rig.vterm.scrollback().empty())
          << what << ": " << rig.vterm.scrollback().size() << " rows, the first |"
          << rig.vterm.scrollback().front().text << "|";
    };
    show(screenFromFixture("title.screen"), "title");
    show(screenFromFixture("frame.screen"), "frame");
    Screen screen = screenFromFixture("horse-a-result.screen");
    show(screen, "result");
    screen.locate(25, 1);
    screen.printSystemText("report");
    screen.systemLineEnd();
    screen.printSystemText("more");
    show(screen, "a report at the bottom row");
    screen.resetTextWindow();
    screen.clearScreen();
    show(screen, "the final clear");
  }
}

// Feeds bytes to the emulator and fails where an erase below (CSI J, CSI 0 J, CSI 2 J)
// starts at the top left: tmux and GNU screen put what the terminal shows into their
// history then.
::testing::AssertionResult fedWithoutAClearFromTheTopLeft(VtermScreen& vterm,
                                                          const std::string& bytes) {
  std::size_t from = 0;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      ++end;
    }
    if (end >= bytes.size() || bytes[end] != 'J') continue;
    vterm.feed(bytes.substr(from, at - from));
    from = at;
    if (vterm.cursorRow() == 1 && vterm.cursorColumn() == 1) {
      return ::testing::AssertionFailure() << "an erase below from the top left at byte " << at;
    }
  }
  vterm.feed(bytes.substr(from));
  return ::testing::AssertionSuccess();
}

// Every repaint, the screen going blank, the switch of rows at 80 x 24, the notice and the
// end erase the whole terminal without ever erasing below from the top left. (Only the
// first frame on the alternate screen does: where the terminal refused that screen, the
// user's lines go into its history then, rather than being lost.)
TEST(AnsiRendererTest, NoEraseStartsAtTheTopLeft) {
  for (const char* name : {"xterm", "linux", "no back-colour erase"}) {
    SCOPED_TRACE(name);
    Rig rig(capsNamed(name), 24, 80);
    Screen screen = screenFromFixture("horse-a-result.screen");
    EXPECT_TRUE(fedWithoutAClearFromTheTopLeft(rig.vterm, rig.renderer.writer().start()));
    const Screen blank;
    const std::string first = rig.renderer.render(blank, CursorShape::Hidden);
    EXPECT_EQ(first.find("\x1b[H\x1b[J") != std::string::npos,
              rig.renderer.capabilities().alternateScreen)
        << first;
    rig.vterm.feed(first);
    auto show = [&rig, &screen](CursorShape cursor, const char* what) {
      EXPECT_TRUE(fedWithoutAClearFromTheTopLeft(rig.vterm, rig.renderer.render(screen, cursor)))
          << what;
    };
    show(CursorShape::Underline, "the first frame");
    screen.toggleKeyLabels();
    show(CursorShape::Underline, "rows 2 to 25");
    screen.toggleKeyLabels();
    show(CursorShape::Underline, "rows 1 to 24 again");
    rig.renderer.invalidate();
    show(CursorShape::Underline, "a repaint");
    EXPECT_TRUE(fedWithoutAClearFromTheTopLeft(rig.vterm, AnsiWriter::sizeNotice(14, 60)))
        << "the notice";
    rig.renderer.invalidate();
    show(CursorShape::Underline, "the repaint after the notice");
    screen.resetTextWindow();
    screen.clearScreen();
    show(CursorShape::Hidden, "the screen blank");
    EXPECT_EQ(rig.vterm.rowText(1), test::padded(""));
    show(CursorShape::Original, "the last frame");
    EXPECT_TRUE(fedWithoutAClearFromTheTopLeft(rig.vterm, rig.renderer.finish(screen)))
        << "the end";
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(rig.vterm.cell(row, 1).background, -1) << row;
    }
  }
}

// A whole screen going blank is erased, not written blank by blank, where the terminal
// erases in the current background; a larger terminal's surround is left in its own
// colours.
TEST(AnsiRendererTest, AScreenGoingBlankIsErased) {
  struct Case {
    const char* name;
    int rows;
    int columns;
    std::size_t atMost;
  };
  const Case cases[] = {
      {"80 x 25", 25, 80, 20},
      {"100 x 30", 30, 100, 25 * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(capsNamed("xterm"), c.rows, c.columns);
    rig.render(screenFromFixture("horse-a-result.screen"));
    Screen screen = screenFromFixture("horse-a-result.screen");
    screen.resetTextWindow();
    screen.clearScreen();
    const std::string bytes = rig.render(screen);
    EXPECT_LE(bytes.size(), c.atMost) << bytes;
    EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));
    for (int row = 1; row <= c.rows; ++row) {
      for (int column = 1; column <= c.columns; ++column) {
        if (row <= 25 && column <= 80) continue;
        ASSERT_EQ(rig.vterm.cell(row, column).background, -1) << row << "," << column;
      }
    }
  }
}

TEST(AnsiRendererTest, BlinkingCellsBlink) {
  Screen screen = screenFromFixture("frame.screen");
  putCell(screen, 10, 10, 'B', 0x8C);
  putCell(screen, 10, 11, 'L', 0x9E);
  putCell(screen, 10, 12, 'n', 0x0C);
  Rig rig(capsNamed("xterm"));
  rig.render(screen, CursorShape::Hidden, false);  // the phase is no business of a blinker
  EXPECT_TRUE(rig.vterm.cell(10, 10).blink);
  EXPECT_TRUE(rig.vterm.cell(10, 11).blink);
  EXPECT_FALSE(rig.vterm.cell(10, 12).blink);
  EXPECT_EQ(rig.vterm.cell(10, 10).character, U'B');
  EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));
}

TEST(AnsiRendererTest, WithoutSgrBlinkTheRendererBlinksThem) {
  Screen screen = screenFromFixture("frame.screen");
  putCell(screen, 10, 10, 'B', 0x8C);
  putCell(screen, 10, 11, 'L', 0x9E);
  putCell(screen, 10, 12, 'n', 0x0C);
  for (const Caps& caps : {capsNamed("kitty"), capsNamed("truecolor-no-blink")}) {
    Rig rig(caps);
    rig.render(screen, CursorShape::Hidden, true);
    EXPECT_FALSE(rig.vterm.cell(10, 10).blink);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, caps, true));

    const std::string off = rig.render(screen, CursorShape::Hidden, false);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, caps, false));
    EXPECT_EQ(rig.vterm.cell(10, 10).character, U' ');
    EXPECT_EQ(rig.vterm.cell(10, 11).background, 1);
    EXPECT_EQ(rig.vterm.cell(10, 12).character, U'n');
    EXPECT_EQ(rig.written(off), (std::vector<std::pair<int, int>>{{10, 10}, {10, 11}}));

    const std::string on = rig.render(screen, CursorShape::Hidden, true);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, caps, true));
    EXPECT_EQ(rig.written(on), (std::vector<std::pair<int, int>>{{10, 10}, {10, 11}}));
    EXPECT_EQ(off.find("\x1b[5"), std::string::npos) << off;
  }
}

// Random edits through the screen's own operations, each flush checked against the
// emulator: whatever the mix of scrolls, colours and moves, the terminal follows.
TEST(AnsiRendererTest, ARunOfRandomEditsKeepsTheTerminalInStep) {
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    std::mt19937 random(20240611);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    Screen screen = screenFromFixture("frame.screen");
    screen.setTextWindow(5, 19);
    Rig rig(entry.caps);
    bool phase = true;
    for (int step = 0; step < 100; ++step) {
      const int edits = pick(1, 6);
      for (int e = 0; e < edits; ++e) {
        switch (pick(0, 9)) {
          case 0:
            screen.setColor(pick(0, 31), pick(0, 7), 0);
            break;
          case 1:
            screen.newLine();
            break;
          case 2:
            screen.locate(pick(5, 19), pick(1, 80));
            break;
          case 3:
            if (pick(0, 20) == 0) screen.clearTextWindow();
            break;
          case 4:
            screen.putGlyph(static_cast<std::uint8_t>(pick(0, 255)));
            break;
          case 5:
            screen.tabTo(pick(1, 80));
            break;
          default:
            screen.printText(std::string(static_cast<std::size_t>(pick(1, 30)),
                                         static_cast<char>(pick('a', 'z'))));
            break;
        }
      }
      if (pick(0, 3) == 0) phase = !phase;
      if (pick(0, 50) == 0) rig.renderer.invalidate();
      const auto cursor = static_cast<CursorShape>(pick(0, 3));
      const std::string bytes = rig.render(screen, cursor, phase);
      ASSERT_TRUE(showsScreen(rig.vterm, screen, entry.caps, phase)) << "step " << step;
      ASSERT_TRUE(onlyRendererSequences(bytes)) << "step " << step;
      if (cursor != CursorShape::Hidden) {
        // Past the row's end the cursor shows in column 80 while an entry waits, else
        // where the next character goes.
        const bool pastTheEnd = screen.column() == 81;
        const bool nextRow = pastTheEnd && cursor == CursorShape::Original && screen.row() < 25;
        ASSERT_EQ(rig.vterm.cursorRow(), screen.row() + (nextRow ? 1 : 0)) << "step " << step;
        ASSERT_EQ(rig.vterm.cursorColumn(), nextRow ? 1 : std::min(screen.column(), 80))
            << "step " << step;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The cursor

TEST(AnsiRendererTest, TheCursorTakesTheEntryShapes) {
  using Shape = VtermScreen::CursorShape;
  struct Case {
    const char* name;
    Caps::CursorStyle style;
    CursorShape cursor;
    bool visible;
    Shape shape;
    bool blinking;
  };
  const Case cases[] = {
      {"xterm hidden", Caps::CursorStyle::Decscusr, CursorShape::Hidden, false, Shape::Block, true},
      {"xterm underline", Caps::CursorStyle::Decscusr, CursorShape::Underline, true,
       Shape::Underline, true},
      {"xterm half block", Caps::CursorStyle::Decscusr, CursorShape::HalfBlock, true, Shape::Block,
       true},
      {"xterm original", Caps::CursorStyle::Decscusr, CursorShape::Original, true, Shape::Block,
       true},
      {"linux underline", Caps::CursorStyle::LinuxConsole, CursorShape::Underline, true,
       Shape::Underline, true},
      {"linux half block", Caps::CursorStyle::LinuxConsole, CursorShape::HalfBlock, true,
       Shape::Block, true},
      {"linux hidden", Caps::CursorStyle::LinuxConsole, CursorShape::Hidden, false, Shape::Block,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Caps caps;
    caps.cursorStyle = c.style;
    Screen screen;
    screen.locate(7, 33);
    Rig rig(caps);
    // Start from a steady bar so that every shape must be set.
    rig.vterm.feed("\x1b[6 q");                                        // steady bar cursor
    if (c.cursor != CursorShape::Hidden) rig.vterm.feed("\x1b[?25l");  // hide the cursor
    rig.render(screen, c.cursor);
    EXPECT_EQ(rig.vterm.cursorVisible(), c.visible);
    if (c.cursor != CursorShape::Hidden && c.cursor != CursorShape::Original) {
      EXPECT_EQ(rig.vterm.cursorShape(), c.shape);
      if (c.style == Caps::CursorStyle::Decscusr) {
        EXPECT_EQ(rig.vterm.cursorBlinking(), c.blinking);
      }
    }
    if (c.cursor == CursorShape::Original && c.style == Caps::CursorStyle::Decscusr) {
      EXPECT_EQ(rig.vterm.cursorShape(), Shape::Block);  // the emulator's own default
    }
    // A hidden cursor is not moved on the alternate screen: nobody sees where it stands.
    if (c.cursor != CursorShape::Hidden) {
      EXPECT_EQ(rig.vterm.cursorRow(), 7);
      EXPECT_EQ(rig.vterm.cursorColumn(), 33);
    }
  }
  // Without an alternate screen the way out erases from the cursor: it stands at the
  // screen's cursor, hidden or not.
  Screen screen;
  screen.locate(7, 33);
  Rig rig(Caps{.alternateScreen = false});
  rig.render(screen, CursorShape::Hidden);
  EXPECT_EQ(rig.vterm.cursorRow(), 7);
  EXPECT_EQ(rig.vterm.cursorColumn(), 33);
}

TEST(AnsiRendererTest, CursorShapesAreSentOnlyWhenTheyChange) {
  Screen screen;
  screen.locate(4, 4);
  Rig rig(Caps{});
  const std::string first = rig.render(screen, CursorShape::Underline);
  EXPECT_NE(first.find("\x1b[3 q"), std::string::npos);
  EXPECT_EQ(rig.render(screen, CursorShape::Underline), "");
  const std::string hidden = rig.render(screen, CursorShape::Hidden);
  EXPECT_EQ(hidden, "\x1b[?25l");
  const std::string again = rig.render(screen, CursorShape::Underline);
  EXPECT_EQ(again, "\x1b[?25h");
  const std::string block = rig.render(screen, CursorShape::HalfBlock);
  EXPECT_EQ(block, "\x1b[1 q");
  EXPECT_EQ(rig.vterm.cursorShape(), VtermScreen::CursorShape::Block);
}

TEST(AnsiRendererTest, TerminalsWithoutCursorShapesGetNone) {
  Caps caps;
  caps.cursorStyle = Caps::CursorStyle::None;
  Screen screen;
  Rig rig(caps);
  std::string bytes;
  for (const CursorShape cursor :
       {CursorShape::Underline, CursorShape::HalfBlock, CursorShape::Original}) {
    bytes += rig.render(screen, cursor);
  }
  bytes += rig.renderer.writer().restore();
  EXPECT_EQ(bytes.find(" q"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("c"), std::string::npos) << bytes;
  EXPECT_TRUE(rig.vterm.cursorVisible());
}

TEST(AnsiRendererTest, TheCursorPastTheRowEndShowsInColumn80) {
  Screen screen;
  screen.locate(9, 75);
  screen.printText("ABCDEF");
  ASSERT_EQ(screen.column(), 81);
  Rig rig(Caps{});
  rig.render(screen, CursorShape::Underline);
  EXPECT_EQ(rig.vterm.cursorRow(), 9);
  EXPECT_EQ(rig.vterm.cursorColumn(), 80);
  EXPECT_EQ(rig.vterm.rowText(10), test::padded(""));
}

// Where the terminal's own cursor would not show on every theme, an entry's cursor is
// drawn into its cell in the cell's own colours, as the PC's is: underlined, or in
// reverse video in insert mode; the terminal's cursor stays hidden. The cell the cursor
// leaves looks as the screen has it again, the cursor past the row's end is drawn in
// column 80, and no other cell changes. What the frame carries below the command after a
// stop has no cursor in it.
TEST(AnsiRendererTest, WhereTheTerminalsCursorWouldNotShowItIsDrawnIntoItsCell) {
  Screen screen = screenFromFixture("frame.screen");
  screen.locate(5, 25);
  screen.printText("Name of Horse? Kp");
  const Caps caps{.cursorColour = false, .drawnCursor = true};
  Rig rig(caps);
  auto marked = [&rig](int row, int column) {
    const VtermScreen::Cell cell = rig.vterm.cell(row, column);
    return cell.underline ? "underline" : cell.reverse ? "reverse" : "none";
  };
  auto unmarkedElsewhere = [&rig](int markedRow, int markedColumn) {
    int found = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const VtermScreen::Cell cell = rig.vterm.cell(row, column);
        if ((row != markedRow || column != markedColumn) && (cell.underline || cell.reverse)) {
          ++found;
        }
      }
    }
    return found == 0;
  };
  rig.render(screen, CursorShape::Underline);
  EXPECT_FALSE(rig.vterm.cursorVisible());
  EXPECT_STREQ(marked(5, 42), "underline");
  // The blank under the cursor shows the underline in the cell's foreground.
  EXPECT_EQ(rig.vterm.cell(5, 42).foreground, Attribute(screen.cell(5, 42).attribute).foreground());
  EXPECT_TRUE(unmarkedElsewhere(5, 42));
  EXPECT_TRUE(showsScreen(rig.vterm, screen, caps));

  // Insert mode over a glyph: the glyph in reverse video.
  screen.locate(5, 40);
  rig.render(screen, CursorShape::HalfBlock);
  EXPECT_STREQ(marked(5, 40), "reverse");
  EXPECT_EQ(rig.vterm.cell(5, 40).character, U'K');
  EXPECT_TRUE(unmarkedElsewhere(5, 40));

  // Past the row's end: drawn in column 80.
  screen.locate(9, 75);
  screen.printText("ABCDEF");
  rig.render(screen, CursorShape::Underline);
  EXPECT_STREQ(marked(9, 80), "underline");
  EXPECT_TRUE(unmarkedElsewhere(9, 80));

  // No entry waits: no cursor anywhere, and the terminal's own shown at the end.
  rig.render(screen, CursorShape::Hidden);
  EXPECT_TRUE(unmarkedElsewhere(0, 0));
  EXPECT_FALSE(rig.vterm.cursorVisible());
  EXPECT_TRUE(showsScreen(rig.vterm, screen, caps));

  rig.render(screen, CursorShape::Underline);
  EXPECT_EQ(rig.renderer.carriedRows(screen).find("\x1b[4"), std::string::npos);
  EXPECT_NE(rig.renderer.finish(screen).find("\x1b[?25h"), std::string::npos);

  // A repaint draws it again, in one cell.
  Rig again(caps);
  again.render(screen, CursorShape::Underline);
  again.renderer.invalidate();
  again.render(screen, CursorShape::Underline);
  EXPECT_STREQ(again.vterm.cell(9, 80).underline ? "underline" : "none", "underline");
}

// A row written again is made again only from the first cell that changed to the last: a
// renderer kept through edits anywhere along the cursor's row (the cursor drawn into a
// cell the edit does not reach, a row written again as it was, the blink's phase turning
// where the terminal does not blink) still shows the screen, the cursor in one cell.
TEST(AnsiRendererTest, RowsMadeAgainWhereTheyChangedShowTheScreen) {
  struct Step {
    const char* name;
    std::function<void(Screen&)> edit;
    CursorShape cursor;
    bool blinkVisible;
  };
  const std::vector<Step> steps = {
      {"typed", [](Screen& s) { s.printText("Kp"); }, CursorShape::Underline, true},
      {"Backspace", [](Screen& s) { s.stepBack(); }, CursorShape::Underline, true},
      {"a cell far along the row, the cursor on by one",
       [](Screen& s) {
         const int column = s.column();
         s.locate(5, 70);
         s.setColor(14, 1, 0);
         s.printText("Z");
         s.locate(5, column + 1);
       },
       CursorShape::Underline, true},
      {"the cursor back along the row, nothing written",
       [](Screen& s) { s.locate(5, s.column() - 5); }, CursorShape::HalfBlock, true},
      {"the row written again as it was",
       [](Screen& s) {
         const int column = s.column();
         s.locate(5, column);
         s.printText(std::string(1, static_cast<char>(s.cell(5, column).code)));
         s.locate(5, column);
       },
       CursorShape::HalfBlock, true},
      {"a blinking cell, off",
       [](Screen& s) {
         const int column = s.column();
         s.locate(7, 10);
         s.setColor(12 + 16, 0, 0);
         s.printText("B");
         s.locate(5, column);
       },
       CursorShape::Underline, false},
      {"the blink on again", [](Screen&) {}, CursorShape::Underline, true},
      {"the next row", [](Screen& s) { s.locate(6, 3); }, CursorShape::Underline, true},
      {"no entry", [](Screen&) {}, CursorShape::Hidden, true},
  };
  const Caps drawn{.cursorColour = false, .drawnCursor = true};
  const Caps drawnNoBlink{.blinks = false, .cursorColour = false, .drawnCursor = true};
  for (const Caps& caps : {drawn, drawnNoBlink, capsNamed("kitty")}) {
    Screen screen = screenFromFixture("frame.screen");
    screen.locate(5, 25);
    screen.printText("Name of Horse? ");
    Rig rig(caps);
    rig.render(screen, CursorShape::Underline);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (caps.blinks ? "" : ", the blink drawn") +
                   (caps.drawnCursor ? ", the cursor drawn" : ""));
      step.edit(screen);
      rig.render(screen, step.cursor, step.blinkVisible);
      // A cell in reverse video shows colours of no PC attribute: the cursor's is left to
      // the marks below, and to the screen of the next step.
      if (step.cursor != CursorShape::HalfBlock || !caps.drawnCursor) {
        EXPECT_TRUE(showsScreen(rig.vterm, screen, caps, step.blinkVisible));
      }
      int marked = 0;
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          const VtermScreen::Cell cell = rig.vterm.cell(row, column);
          if (cell.underline || cell.reverse) ++marked;
        }
      }
      const bool entry = step.cursor != CursorShape::Hidden && caps.drawnCursor;
      EXPECT_EQ(marked, entry ? 1 : 0);
      if (entry) {
        const VtermScreen::Cell cell = rig.vterm.cell(screen.row(), screen.column());
        EXPECT_TRUE(step.cursor == CursorShape::Underline ? cell.underline : cell.reverse);
      }
    }
  }
}

// A drawn cursor on row 25 when the terminal loses a row: the screen is shown from its
// row 2 on, drawn afresh, and the cell the cursor was drawn into is not looked up again
// in the rows of the old placing (row 25 of the terminal was the screen's row 25).
TEST(AnsiRendererTest, ADrawnCursorOnTheLastRowSurvivesTheTerminalLosingARow) {
  Screen screen = screenFromFixture("frame.screen");
  screen.locate(25, 1);
  screen.printText("F1 Help");
  const Caps caps{.cursorColour = false, .drawnCursor = true};
  Rig rig(caps);
  rig.render(screen, CursorShape::Underline);
  ASSERT_TRUE(rig.vterm.cell(25, 8).underline);
  rig.renderer.setTerminalSize(24, 80);
  rig.vterm.resize(24, 80);
  screen.locate(24, 5);
  rig.render(screen, CursorShape::Underline);
  // The screen's row 24 on the terminal's row 23, its cursor drawn there alone.
  EXPECT_TRUE(rig.vterm.cell(23, 5).underline);
  for (int row = 1; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rig.vterm.rowText(row).substr(0, 7) == "F1 Help", row == 24);
  }
}

// The cursor is drawn into its cell exactly where the terminal's own cannot be given the
// PC's colour: not where it can (xterm, VTE, kitty, tmux), not on the Linux console
// (whose cursor shows in the cell's colours), not in monochrome (the terminal's own
// colours stand, its cursor's too).
TEST(AnsiRendererTest, TheCursorIsDrawnOnlyWhereTheTerminalsOwnMightNotShow) {
  struct Case {
    Caps::Environment environment;
    bool drawn;
  };
  const Case cases[] = {
      {{.term = "xterm-256color", .xtermVersion = "XTerm(379)"}, false},
      {{.term = "xterm-256color", .vteVersion = "7006"}, false},
      {{.term = "xterm-kitty"}, false},
      {{.term = "tmux-256color"}, false},
      {{.term = "linux"}, false},
      {{.term = "vt220"}, false},
      {{.term = "xterm-256color", .noColor = "1"}, false},
      {{.term = "st-256color"}, true},
      {{.term = "rxvt-unicode-256color"}, true},
      {{.term = "alacritty"}, true},
      {{.term = "xterm-256color"}, true},
      {{.term = "screen-256color"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.term);
    EXPECT_EQ(Caps::fromEnvironment(c.environment).drawnCursor, c.drawn);
  }
}

// ---------------------------------------------------------------------------------------
// Invalidate and restore

TEST(AnsiRendererTest, InvalidateClearsALargerTerminalAndRepaints) {
  const Screen screen = screenFromFixture("horse-a-key-race.screen");
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps, 30, 100);
    auto junk = [&rig] {
      rig.vterm.feed("\x1b[H\x1b[45;93;5m");  // home, junk colours
      for (int i = 0; i < 30 * 100; ++i) rig.vterm.feed("%");
      rig.vterm.feed("\x1b[3;12r\x1b[?25h\x1b[7;7H");  // a junk scroll region and cursor
    };
    junk();
    rig.render(screen);  // the first render, before any invalidate
    junk();
    rig.renderer.invalidate();
    rig.render(screen);
    EXPECT_TRUE(showsScreen(rig.vterm, screen, entry.caps));
    for (int row = 1; row <= 30; ++row) {
      for (int column = 1; column <= 100; ++column) {
        if (row <= 25 && column <= 80) continue;
        const auto cell = rig.vterm.cell(row, column);
        ASSERT_EQ(cell.character, U' ') << row << "," << column;
        ASSERT_FALSE(cell.blink) << row << "," << column;
        ASSERT_EQ(cell.background, -1) << row << "," << column;
      }
    }
    EXPECT_FALSE(rig.vterm.cursorVisible());
    // The junk region is gone: a later scroll of the window lands where it should.
    Screen scrolled = windowScreen(0x0B);
    rig.render(scrolled);
    scrolled.newLine();
    rig.render(scrolled);
    EXPECT_TRUE(showsScreen(rig.vterm, scrolled, entry.caps));
  }
}

TEST(AnsiRendererTest, RestoreResetsAttributesAndShowsTheCursor) {
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Screen screen = screenFromFixture("horse-a-key-race.screen");
    putCell(screen, 12, 12, 'X', 0xCE);
    screen.locate(12, 13);
    Rig rig(entry.caps);
    const UsersScreen users = UsersScreen::drawnOn(rig.vterm, 4);
    rig.vterm.feed(rig.renderer.writer().start());
    rig.render(screen, CursorShape::Underline);
    // As a signal might leave it: a scroll region set and a colour half changed.
    rig.vterm.feed("\x1b[5;10r\x1b[12;13H\x1b[41");
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(rig.vterm.rowText(row));
    const std::string restore = rig.renderer.writer().restore();
    EXPECT_EQ(restore.rfind("\x18\x1b[0m", 0), 0u) << "starts with CAN and the attribute reset";
    rig.vterm.feed(restore);
    if (entry.caps.alternateScreen) {
      // The user's screen back as it was, the cursor where it stood.
      EXPECT_EQ(UsersScreen::seenOn(rig.vterm), users);
      EXPECT_TRUE(rig.vterm.scrollback().empty());
    } else {
      // What stands before the cursor stays; from the cursor on, the terminal's own colours.
      for (int row = 1; row <= 11; ++row) {
        EXPECT_EQ(rig.vterm.rowText(row), before[row - 1]) << row;
      }
      EXPECT_EQ(rig.vterm.rowText(12).substr(0, 12), before[11].substr(0, 12));
      for (int row = 12; row <= 25; ++row) {
        for (int column = row == 12 ? 13 : 1; column <= 80; ++column) {
          const auto erased = rig.vterm.cell(row, column);
          ASSERT_EQ(erased.character, U' ') << row << "," << column;
          ASSERT_EQ(erased.background, -1) << row << "," << column;
        }
      }
      EXPECT_EQ(rig.vterm.cell(12, 12).character, U'X');
      EXPECT_EQ(rig.vterm.cell(12, 12).background, 4);
      EXPECT_EQ(rig.vterm.cursorRow(), 12);
      EXPECT_EQ(rig.vterm.cursorColumn(), 13);
    }
    EXPECT_TRUE(rig.vterm.cursorVisible());
    if (entry.caps.cursorStyle == Caps::CursorStyle::Decscusr) {
      EXPECT_EQ(rig.vterm.cursorShape(), VtermScreen::CursorShape::Block);
    }
    const int row = rig.vterm.cursorRow();
    const int column = rig.vterm.cursorColumn();
    rig.vterm.feed("Z");
    const auto cell = rig.vterm.cell(row, column);
    EXPECT_EQ(cell.character, U'Z');
    EXPECT_EQ(cell.foreground, -1);
    EXPECT_EQ(cell.background, -1);
    EXPECT_FALSE(cell.blink);
    EXPECT_FALSE(cell.bold);
    // The scroll region is the whole terminal again: a line feed on row 25 scrolls row 1.
    const std::string row2 = rig.vterm.rowText(2);
    rig.vterm.feed("\x1b[25;1H\n");  // row 25, line feed
    EXPECT_EQ(rig.vterm.rowText(1), row2);
  }
}

TEST(AnsiRendererTest, RestoreIsTheSameWhateverWasRendered) {
  Rig rig(Caps{});
  const std::string fresh = rig.renderer.writer().restore();
  rig.render(paletteScreen(), CursorShape::HalfBlock);
  EXPECT_EQ(rig.renderer.writer().restore(), fresh);
  EXPECT_TRUE(onlyRendererSequences(fresh));
}

// ---------------------------------------------------------------------------------------
// The terminal around the screen

// Without an alternate screen, what the terminal showed before the run goes up into its
// scrollback, down to the cursor's row, whatever row that is; the terminal is left blank
// in its own colours. With one, nothing moves: the run's screen starts blank in the
// terminal's own colours, and the user's stays underneath, out of the scrollback.
TEST(AnsiRendererTest, TheStartKeepsTheUsersLines) {
  for (const char* name : {"linux", "xterm"}) {
    for (const int cursorRow : {1, 11, 25}) {
      SCOPED_TRACE(::testing::Message() << name << ", cursor on row " << cursorRow);
      const Caps& caps = capsNamed(name);
      Rig rig(caps);
      // The user's own colours, which the rows brought in must not take.
      rig.vterm.feed("\x1b[44m");
      for (int line = 1; line < cursorRow; ++line) {
        rig.vterm.feed("line " + std::to_string(line) + "\r\n");
      }
      rig.vterm.feed("$ ");
      const std::string bytes = rig.renderer.writer().start();
      EXPECT_TRUE(onlyRendererSequences(bytes));
      EXPECT_EQ(bytes.find('\n') == std::string::npos, caps.alternateScreen) << bytes;
      rig.vterm.feed(bytes);
      rig.render(Screen{});
      const auto& scrolled = rig.vterm.scrollback();
      if (caps.alternateScreen) {
        EXPECT_TRUE(scrolled.empty());
      } else {
        ASSERT_EQ(scrolled.size(), static_cast<std::size_t>(cursorRow));
        for (int line = 1; line < cursorRow; ++line) {
          EXPECT_EQ(scrolled[static_cast<std::size_t>(line - 1)].text,
                    test::padded("line " + std::to_string(line)));
        }
        EXPECT_EQ(scrolled.back().text, test::padded("$ "));
      }
      for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(rig.vterm.rowText(row), test::padded("")) << row;
      }
    }
  }
}

// A return from suspension takes the alternate screen again; the repaint after it shows
// the screen, and the user's screen is still underneath for the end.
TEST(AnsiRendererTest, AReturnFromSuspensionTakesTheAlternateScreenAgain) {
  Rig rig(capsNamed("xterm"));
  const UsersScreen users = UsersScreen::drawnOn(rig.vterm, 5);
  rig.vterm.feed(rig.renderer.writer().start());
  Screen screen = screenFromFixture("frame.screen");
  rig.render(screen, CursorShape::Underline);
  rig.vterm.feed(rig.renderer.writer().restore());  // the stop handler
  EXPECT_EQ(UsersScreen::seenOn(rig.vterm), users);
  rig.vterm.feed("$ fg\r\n");  // the shell meanwhile
  const UsersScreen afterFg = UsersScreen::seenOn(rig.vterm);
  const std::string again = rig.renderer.writer().reenter();
  EXPECT_EQ(again, "\x1b[0m\x1b[?1049h\x1b]12;rgb:aa/aa/aa\x07\x1b[>4;2m");
  rig.vterm.feed(again);
  rig.renderer.invalidate();
  rig.render(screen, CursorShape::Underline);
  EXPECT_TRUE(showsScreen(rig.vterm, screen, rig.renderer.capabilities()));
  screen.resetTextWindow();
  screen.clearScreen();
  rig.render(screen, CursorShape::Original);
  rig.vterm.feed(rig.renderer.finish(screen));
  EXPECT_EQ(UsersScreen::seenOn(rig.vterm), afterFg);
  EXPECT_TRUE(rig.vterm.scrollback().empty());
  EXPECT_EQ(AnsiWriter(capsNamed("linux")).reenter(), "");
}

// Modes of the terminal that the run takes at the start and again after a stop, and
// gives back on every way out: the cursor in the PC's light grey, where the terminal takes
// a cursor colour (a light theme's black cursor would not show on the PC's black), and
// keypad transmit, where only that mode sends the editing keys as the decoder knows them.
TEST(AnsiRendererTest, TheModesOfTheRunAreTakenAndGivenBack) {
  struct Mode {
    const char* name;
    bool Caps::*capability;
    std::string take;
    std::string giveBack;
  };
  const Mode modes[] = {
      {"cursor colour", &Caps::cursorColour, "\x1b]12;rgb:aa/aa/aa\x07", "\x1b]112\x07"},
      {"keypad transmit", &Caps::keypadTransmit, "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
      {"keyboard protocol", &Caps::keyboardProtocol, "\x1b[>1u", "\x1b[<u"},
      {"key modifiers", &Caps::modifyOtherKeys, "\x1b[>4;2m", "\x1b[>4m"},
  };
  auto has = [](const std::string& bytes, const std::string& what) {
    return bytes.find(what) != std::string::npos;
  };
  for (const Mode& mode : modes) {
    for (const bool alternate : {true, false}) {
      for (const bool on : {true, false}) {
        SCOPED_TRACE(std::string(mode.name) + (on ? " on" : " off") +
                     (alternate ? ", alternate screen" : ", main screen"));
        Caps caps{.alternateScreen = alternate};
        caps.*mode.capability = on;
        AnsiRenderer renderer(caps);
        EXPECT_EQ(has(renderer.writer().start(), mode.take), on);
        EXPECT_EQ(has(renderer.writer().reenter(), mode.take), on);
        EXPECT_EQ(has(renderer.writer().restore(), mode.giveBack), on);
        const Screen screen = screenFromFixture("frame.screen");
        renderer.render(screen, CursorShape::Original);
        EXPECT_EQ(has(renderer.finish(screen), mode.giveBack), on);
      }
    }
  }
}

// A terminal of 24 rows shows rows 1 to 24; while row 25 holds the label line it shows
// rows 2 to 25, and rows 1 to 24 again once the line is gone. Each time exactly, and with
// nothing in the scrollback.
TEST(AnsiRendererTest, TwentyFourRowsShowRow25OnlyWhileItHoldsSomething) {
  auto rowsShown = [](const Screen& screen, int first) {
    std::vector<std::string> rows;
    for (int row = first; row < first + 24; ++row) rows.push_back(test::rowText(screen, row));
    return rows;
  };
  auto rowsOnTerminal = [](const VtermScreen& vterm) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 24; ++row) rows.push_back(vterm.rowText(row));
    return rows;
  };
  for (const NamedCaps& entry : capabilityTable()) {
    SCOPED_TRACE(entry.name);
    Rig rig(entry.caps, 24, 80);
    Screen screen = windowScreen(0x0B);
    screen.locate(12, 30);
    rig.render(screen, CursorShape::Underline);
    EXPECT_EQ(rowsOnTerminal(rig.vterm), rowsShown(screen, 1));
    EXPECT_EQ(rig.vterm.cursorRow(), 12);

    screen.toggleKeyLabels();
    rig.render(screen, CursorShape::Underline);
    EXPECT_EQ(rowsOnTerminal(rig.vterm), rowsShown(screen, 2));
    EXPECT_EQ(rig.vterm.rowText(24).substr(0, 10), "1       2 ");
    EXPECT_EQ(rig.vterm.cursorRow(), 11);
    EXPECT_EQ(rig.vterm.cursorColumn(), 30);

    // The window scrolls within its rows, one row higher on the terminal.
    screen.locate(19, 60);
    screen.newLine();
    screen.printText("scrolled in");
    const std::string scroll = rig.render(screen, CursorShape::Underline);
    EXPECT_NE(scroll.find("\x1b[4;18r"), std::string::npos) << scroll;
    EXPECT_EQ(rowsOnTerminal(rig.vterm), rowsShown(screen, 2));

    screen.toggleKeyLabels();
    rig.render(screen, CursorShape::Underline);
    EXPECT_EQ(rowsOnTerminal(rig.vterm), rowsShown(screen, 1));
    EXPECT_TRUE(rig.vterm.scrollback().empty());

    // Code 255 is sent, but shows as a blank: row 25 holding only it stays out of sight.
    screen.setTextWindow(1, 25);
    screen.locate(25, 37);
    screen.setColor(7, 0, 0);
    screen.printText("\xFF\xFF");
    screen.locate(12, 30);
    rig.render(screen, CursorShape::Hidden);
    EXPECT_EQ(rowsOnTerminal(rig.vterm), rowsShown(screen, 1));
  }
}

// The question about the cursor style, answered by the emulator and read by the key
// decoder, gives the style that restore puts back; terminals that take no DECSCUSR are
// not asked.
TEST(AnsiRendererTest, TheCursorStyleAskedForIsTheOneRestored) {
  using Shape = VtermScreen::CursorShape;
  struct Case {
    const char* setup;
    Shape shape;
    bool blinking;
  };
  const Case cases[] = {
      {"\x1b[6 q", Shape::Bar, false},
      {"\x1b[3 q", Shape::Underline, true},
      {"\x1b[2 q", Shape::Block, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup + 2);
    Rig rig(Caps{});
    rig.vterm.feed(c.setup);
    rig.vterm.takeAnswers();
    rig.vterm.feed(rig.renderer.writer().cursorStyleQuery());
    CursorStyleProbe probe;
    probe.asked(Nanoseconds(0));
    ArrivedBytes keys;
    for (const char byte : rig.vterm.takeAnswers()) {
      probe.feed(static_cast<std::uint8_t>(byte), Nanoseconds(0), keys);
    }
    EXPECT_TRUE(keys.empty());
    ASSERT_TRUE(probe.cursorStyle().has_value());
    EXPECT_FALSE(probe.awaiting()) << "both answers in";
    rig.renderer.writer().setOriginalCursorStyle(*probe.cursorStyle());
    Screen screen;
    rig.render(screen, CursorShape::Underline);
    rig.render(screen, CursorShape::HalfBlock);
    rig.render(screen, CursorShape::Original);
    EXPECT_EQ(rig.vterm.cursorShape(), c.shape);
    EXPECT_EQ(rig.vterm.cursorBlinking(), c.blinking);
    rig.vterm.feed("\x1b[0 q");  // as a signal might find it: the default
    rig.vterm.feed(rig.renderer.writer().restore());
    EXPECT_EQ(rig.vterm.cursorShape(), c.shape);
    EXPECT_EQ(rig.vterm.cursorBlinking(), c.blinking);
  }
  for (const auto style : {Caps::CursorStyle::LinuxConsole, Caps::CursorStyle::None}) {
    Caps caps;
    caps.cursorStyle = style;
    EXPECT_EQ(AnsiWriter(caps).cursorStyleQuery().find("\x1bP"), std::string::npos);
    caps.modifyOtherKeys = false;
    EXPECT_EQ(AnsiWriter(caps).cursorStyleQuery(), "");
  }
}

// ---------------------------------------------------------------------------------------
// The environment

TEST(AnsiRendererTest, CapabilitiesFollowTheEnvironment) {
  struct Case {
    const char* term;
    const char* colorTerm;
    const char* termProgram;
    Caps expected;
    const char* screenSession = nullptr;
    const char* noColor = nullptr;
  };
  using S = Caps::CursorStyle;
  const Caps dumb{.alternateScreen = false, .cursorStyle = S::None};
  const Caps vt{.monochrome = true, .alternateScreen = false, .cursorStyle = S::None};
  const Caps gnuScreen{.backColorErase = false, .alternateScreen = false, .cursorStyle = S::None};
  const Case cases[] = {
      {"xterm-256color", nullptr, nullptr, Caps{}},
      {"xterm-256color", "truecolor", nullptr, Caps{.truecolor = true}},
      {"xterm-256color", "24bit", "vscode", Caps{.truecolor = true}},
      {"xterm-256color", "yes", nullptr, Caps{}},
      {"linux", nullptr, nullptr,
       Caps{.brightViaBold = true, .alternateScreen = false, .cursorStyle = S::LinuxConsole}},
      {"vt220", nullptr, nullptr, vt},
      {"vt100", nullptr, "tmux", vt},
      {"vte-256color", nullptr, nullptr, Caps{}},
      {"xterm-mono", nullptr, nullptr, Caps{.monochrome = true}},
      {"xterm-256color", "truecolor", nullptr, Caps{.truecolor = true, .monochrome = true}, nullptr,
       "1"},
      {"xterm-256color", nullptr, nullptr, Caps{}, nullptr, ""},  // set but empty
      {"screen-256color", nullptr, nullptr, gnuScreen},
      {"screen-256color", nullptr, "tmux", Caps{}},
      {"tmux-256color", "truecolor", nullptr, Caps{.truecolor = true}},
      {"xterm-256color", nullptr, "tmux", Caps{}},
      // GNU screen inside tmux names its outer terminal in TERM: TERM is trusted.
      {"screen.xterm-256color", nullptr, "tmux", gnuScreen},
      {"screen.tmux-256color", nullptr, "tmux", gnuScreen, "1234.pts-0.host"},
      {"screen", nullptr, "tmux", Caps{}, "1234.pts-0.host"},
      {"xterm-kitty", "truecolor", nullptr,
       Caps{.truecolor = true, .blinks = false, .backColorErase = false}},
      {"alacritty", "truecolor", nullptr, Caps{.truecolor = true, .blinks = false}},
      {"rxvt-unicode-256color", nullptr, nullptr, Caps{.blinks = false}},
      {"st-256color", nullptr, nullptr, Caps{}},
      {"st", nullptr, nullptr, Caps{}},
      {"stv52", nullptr, nullptr, Caps{}},
      {"xterm-256color", "truecolor", "iTerm.app", Caps{.truecolor = true, .blinks = false}},
      {"screen", nullptr, "iTerm.app",
       Caps{.blinks = false,
            .backColorErase = false,
            .alternateScreen = false,
            .cursorStyle = S::None}},
      {"dumb", nullptr, nullptr, dumb},
      {nullptr, nullptr, nullptr, dumb},
  };
  for (const Case& c : cases) {
    const Caps got = Caps::fromEnvironment({.term = c.term,
                                            .colorTerm = c.colorTerm,
                                            .termProgram = c.termProgram,
                                            .screenSession = c.screenSession,
                                            .noColor = c.noColor});
    const std::string input = std::string("TERM=") + (c.term ? c.term : "(unset)") +
                              " COLORTERM=" + (c.colorTerm ? c.colorTerm : "(unset)") +
                              " TERM_PROGRAM=" + (c.termProgram ? c.termProgram : "(unset)") +
                              " STY=" + (c.screenSession ? c.screenSession : "(unset)") +
                              " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)");
    EXPECT_EQ(got.truecolor, c.expected.truecolor) << input;
    EXPECT_EQ(got.blinks, c.expected.blinks) << input;
    EXPECT_EQ(got.backColorErase, c.expected.backColorErase) << input;
    EXPECT_EQ(got.brightViaBold, c.expected.brightViaBold) << input;
    EXPECT_EQ(got.alternateScreen, c.expected.alternateScreen) << input;
    EXPECT_EQ(got.cursorStyle, c.expected.cursorStyle) << input;
    EXPECT_EQ(got.monochrome, c.expected.monochrome) << input;
    EXPECT_EQ(got.keypadTransmit, c.expected.keypadTransmit) << input;
  }
}

// The cursor colour, the style question, the keyboard protocol, the key modifiers and REP
// go only to a terminal that something names as one known to take them: kitty and foot by
// their TERM; where TERM is xterm's, by the one terminal's own variable set (XTERM_VERSION,
// VTE_VERSION, KITTY_WINDOW_ID); tmux by its own. Nothing to a terminal nothing names
// (st, rxvt-unicode, alacritty, PuTTY's or Konsole's "xterm"), to one named twice (a
// terminal started from another inherits its variables), under GNU screen, or to the
// outer terminal's variables inside a multiplexer. Monochrome leaves the cursor's colour.
TEST(AnsiRendererTest, TheNewerQuestionsAndModesGoOnlyWhereTheTerminalIsKnownToTakeThem) {
  struct Sent {
    bool cursorColour = false;
    bool asksCursorStyle = false;
    bool keyboardProtocol = false;
    bool modifyOtherKeys = false;
    bool repeatsGlyphs = false;
  };
  const Sent xterm{true, true, false, true, true};
  const Sent vte{true, true, false, false, true};
  const Sent kitty{true, true, true, false, false};
  const Sent tmux{true, true, false, true, false};
  const Sent none{};
  struct Case {
    Caps::Environment environment;
    Sent sent;
  };
  const char* const tmuxSocket = "/tmp/tmux-0/default,1,0";
  const char* const screenSession = "1234.pts-0.host";
  const Case cases[] = {
      {{.term = "xterm-256color", .xtermVersion = "XTerm(379)"}, xterm},
      {{.term = "xterm", .xtermVersion = "XTerm(379)"}, xterm},
      {{.term = "xterm-256color", .vteVersion = "7006"}, vte},
      {{.term = "xterm-256color", .vteVersion = "6800"}, Sent{true, true, false, false, false}},
      {{.term = "xterm-256color", .vteVersion = "junk"}, Sent{true, true, false, false, false}},
      {{.term = "xterm-kitty"}, kitty},
      {{.term = "xterm-kitty", .xtermVersion = "XTerm(379)"}, kitty},  // kitty started from xterm
      {{.term = "xterm-256color", .kittyWindow = "1"}, kitty},
      {{.term = "foot"}, kitty},
      {{.term = "foot-extra"}, kitty},
      {{.term = "tmux-256color"}, tmux},
      {{.term = "screen-256color", .tmuxSession = tmuxSocket}, none},  // as GNU screen
      {{.term = "xterm-256color", .termProgram = "tmux", .xtermVersion = "XTerm(379)"}, tmux},
      {{.term = "tmux-256color", .kittyWindow = "1"}, tmux},
      {{.term = "xterm-256color"}, none},
      {{.term = "xterm-256color", .xtermVersion = ""}, none},
      {{.term = "xterm-256color", .xtermVersion = "XTerm(379)", .vteVersion = "7006"}, none},
      {{.term = "xterm", .xtermVersion = "XTerm(379)", .kittyWindow = "1"}, none},
      {{.term = "st-256color"}, none},
      {{.term = "st-256color", .xtermVersion = "XTerm(379)"}, none},
      {{.term = "rxvt-unicode-256color", .vteVersion = "7006"}, none},
      {{.term = "alacritty"}, none},
      {{.term = "vte-256color"}, none},
      {{.term = "linux", .xtermVersion = "XTerm(379)"}, none},
      {{.term = "vt100", .termProgram = "tmux"}, none},
      {{.term = "dumb", .xtermVersion = "XTerm(379)"}, none},
      {{.term = "screen-256color", .xtermVersion = "XTerm(379)"}, none},
      {{.term = "screen.xterm-256color", .termProgram = "tmux"}, none},
      {{.term = "screen", .termProgram = "tmux", .screenSession = screenSession}, none},
      {{.term = "xterm-256color", .screenSession = screenSession, .vteVersion = "7006"}, none},
      {{.term = "xterm-256color", .tmuxSession = tmuxSocket, .xtermVersion = "XTerm(379)"}, none},
      {{.term = "xterm-256color", .noColor = "1", .xtermVersion = "XTerm(379)"},
       Sent{false, true, false, true, true}},
      {{.term = "xterm-mono", .xtermVersion = "XTerm(379)"}, Sent{false, true, false, true, true}},
  };
  for (const Case& c : cases) {
    const Caps::Environment& e = c.environment;
    auto shown = [](const char* value) { return value ? value : "(unset)"; };
    SCOPED_TRACE(std::string("TERM=") + shown(e.term) + " TERM_PROGRAM=" + shown(e.termProgram) +
                 " XTERM_VERSION=" + shown(e.xtermVersion) + " VTE_VERSION=" + shown(e.vteVersion) +
                 " KITTY_WINDOW_ID=" + shown(e.kittyWindow) + " TMUX=" + shown(e.tmuxSession) +
                 " STY=" + shown(e.screenSession) + " NO_COLOR=" + shown(e.noColor));
    const Caps got = Caps::fromEnvironment(e);
    EXPECT_EQ(got.cursorColour, c.sent.cursorColour);
    EXPECT_EQ(got.asksCursorStyle, c.sent.asksCursorStyle);
    EXPECT_EQ(got.keyboardProtocol, c.sent.keyboardProtocol);
    EXPECT_EQ(got.modifyOtherKeys, c.sent.modifyOtherKeys);
    EXPECT_EQ(got.repeatsGlyphs, c.sent.repeatsGlyphs);
    // What goes out is what was decided, and nothing of it where nothing was.
    const AnsiWriter writer(got);
    const std::string sent = writer.start() + writer.cursorStyleQuery() + writer.restore();
    EXPECT_EQ(sent.find("\x1b]12;") != std::string::npos, c.sent.cursorColour);
    EXPECT_EQ(sent.find("\x1b[?u") != std::string::npos, c.sent.keyboardProtocol);
    EXPECT_EQ(sent.find("\x1b[?4m") != std::string::npos, c.sent.modifyOtherKeys);
    if (!c.sent.asksCursorStyle && !c.sent.keyboardProtocol && !c.sent.modifyOtherKeys) {
      EXPECT_EQ(writer.cursorStyleQuery(), "");
    }
  }
}

// CSI n b anywhere in the bytes.
bool holdsARepeat(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end < bytes.size() && bytes[end] == 'b') return true;
  }
  return false;
}

// The frame's rows of one glyph go as the glyph and a repeat where the terminal repeats,
// stopping short of the terminal's last two columns, and as the glyphs themselves
// elsewhere; libvterm, which repeats any glyph, shows the same screen either way.
TEST(AnsiRendererTest, ARepeatStandsForARunOfOneGlyph) {
  const Screen screen = screenFromFixture("frame.screen");
  for (const bool repeats : {false, true}) {
    for (const int columns : {80, 81, 100}) {
      SCOPED_TRACE(std::string(repeats ? "repeating" : "not repeating") + ", " +
                   std::to_string(columns) + " columns");
      Rig rig(Caps{.repeatsGlyphs = repeats}, Screen::kRows, columns);
      const std::string bytes = rig.render(screen);
      EXPECT_TRUE(showsScreen(rig.vterm, screen, Caps{}));
      EXPECT_EQ(holdsARepeat(bytes), repeats);
      // Row 1: the corner in column 1, the double line in column 2 and its repeat up to
      // column 79 (the next corner's neighbour) or two columns short of the terminal's end.
      const int lastRepeated = std::min(79, columns - 2);
      const std::string ruleRepeat = "\xe2\x95\x90\x1b[" + std::to_string(lastRepeated - 2) + "b";
      EXPECT_EQ(bytes.find(ruleRepeat) != std::string::npos, repeats) << ruleRepeat;
    }
  }
}

// The terminal's own description decides first: no colours (or fewer than eight) is a
// monochrome terminal, its keypad transmit mode is taken with its own bytes where they are
// the keypad modes alone, cursor keys and keypad application mode (padding dropped; any
// other sequence or a missing half and it is not taken), its keys go to the decoder. The
// rows mend what a description gets wrong for this program: the Linux console, rxvt and st
// keep their keypads as they are (st's editing keys read as it sends them then), "dumb" is
// drawn in colour. Without TERM no description counts.
TEST(AnsiRendererTest, TheTerminalsOwnDescriptionComesFirst) {
  const std::string dec = "\x1b[?1h\x1b=";
  const std::string decOff = "\x1b[?1l\x1b>";
  struct Case {
    const char* what;
    const char* term;
    TerminalDescription description;
    bool monochrome;
    bool keypadTransmit;
    std::string keypadOn;
    std::string keypadOff;
  };
  const Case cases[] = {
      {"st", "st-256color", {256, dec, decOff, {{"kich1", "\x1b[2~"}}}, false, false, dec, decOff},
      {"an entry's own bytes", "foot", {256, "\x1b=", "\x1b>", {}}, false, true, "\x1b=", "\x1b>"},
      {"rxvt", "rxvt-unicode-256color", {88, "\x1b=", "\x1b>", {}}, false, false, "\x1b=", "\x1b>"},
      {"no colours", "xterm-mono", {std::nullopt, "", "", {}}, true, false, dec, decOff},
      {"two colours", "wyse", {2, "", "", {}}, true, false, dec, decOff},
      {"eight colours", "xterm", {8, dec, decOff, {}}, false, true, dec, decOff},
      {"padding", "xterm", {8, "\x1b=$<5>", "$<2/>\x1b>", {}}, false, true, "\x1b=", "\x1b>"},
      {"an OSC", "xterm", {8, "\x1b]0;x\x07\x1b=", decOff, {}}, false, false, dec, decOff},
      {"a reset",
       "xterm",
       {8,
        "\x1b"
        "c",
        decOff,
        {}},
       false,
       false,
       dec,
       decOff},
      {"a control byte", "xterm", {8, "\x0e\x1b=", decOff, {}}, false, false, dec, decOff},
      {"no way back", "xterm", {8, dec, "", {}}, false, false, dec, decOff},
      {"st without its mode in the entry",
       "st-256color",
       {256, "", "", {}},
       false,
       false,
       dec,
       decOff},
      {"the Linux console", "linux", {8, dec, decOff, {}}, false, false, dec, decOff},
      {"dumb", "dumb", {std::nullopt, "", "", {}}, false, false, dec, decOff},
      {"no TERM",
       nullptr,
       {std::nullopt, dec, decOff, {{"kich1", "\x1b[2~"}}},
       false,
       false,
       dec,
       decOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Caps got = Caps::fromEnvironment({.term = c.term}, c.description);
    EXPECT_EQ(got.monochrome, c.monochrome);
    EXPECT_EQ(got.keypadTransmit, c.keypadTransmit);
    EXPECT_EQ(test::shownBytes(got.keypadOn), test::shownBytes(c.keypadOn));
    EXPECT_EQ(test::shownBytes(got.keypadOff), test::shownBytes(c.keypadOff));
    // st's own editing keys come after its entry's.
    const std::size_t own = c.term != nullptr && std::string_view(c.term).starts_with("st") ? 6 : 0;
    EXPECT_EQ(got.describedKeys.size(), c.term == nullptr ? 0 : c.description.keys.size() + own);
  }
  // The description's keypad bytes are what the run takes and gives back.
  const AnsiRenderer own(
      Caps::fromEnvironment({.term = "foot"}, TerminalDescription{256, "\x1b=", "\x1b>", {}}));
  EXPECT_NE(own.writer().start().find("\x1b="), std::string::npos);
  EXPECT_EQ(own.writer().start().find(dec), std::string::npos);
  EXPECT_NE(own.writer().restore().find("\x1b>"), std::string::npos);
}

// The parameters of every SGR sequence (CSI ... m) in the bytes.
std::vector<std::string> sgrParameters(const std::string& bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && bytes[end] == 'm') {
      found.push_back(bytes.substr(at + 2, end - at - 2));
    }
  }
  return found;
}

// Without colour: every screen of the dialogue reads the same in the emulator, its light
// texts bold, the title's blink kept where the terminal blinks, and no colour parameter
// anywhere in the bytes (SGR 0, 1, 5 and 7 only).
TEST(AnsiRendererTest, WithoutColourTheScreensReadTheSameInBoldAndBlinkOnly) {
  for (const bool blinks : {true, false}) {
    for (const char* fixture : {"title.screen", "frame.screen", "horse-a-result.screen"}) {
      SCOPED_TRACE(std::string(fixture) + (blinks ? " blinking" : " not blinking"));
      Rig rig(Caps{.blinks = blinks, .monochrome = true});
      const Screen screen = screenFromFixture(fixture);
      const std::string bytes = rig.render(screen, CursorShape::Hidden);
      for (const std::string& parameters : sgrParameters(bytes)) {
        std::stringstream list(parameters);
        for (std::string p; std::getline(list, p, ';');) {
          EXPECT_TRUE(p.empty() || p == "0" || p == "1" || p == "5" || p == "7")
              << "SGR " << parameters;
        }
      }
      for (int row = 1; row <= Screen::kRows; ++row) {
        EXPECT_EQ(rig.vterm.rowText(row), test::rowText(screen, row)) << "row " << row;
        for (int column = 1; column <= Screen::kColumns; ++column) {
          const ScreenCell& cell = screen.cell(row, column);
          if (cell.code == ' ') continue;
          const VtermScreen::Cell shown = rig.vterm.cell(row, column);
          EXPECT_EQ(shown.bold, (cell.attribute & 0x08) != 0) << row << "," << column;
          EXPECT_EQ(shown.blink, blinks && (cell.attribute & 0x80) != 0) << row << "," << column;
        }
      }
    }
  }
}

// Where the terminal is not asked, the start sends no question that could show as text.
TEST(AnsiRendererTest, NoStyleQuestionWhereItWouldShowAsText) {
  EXPECT_NE(AnsiWriter(Caps{}).cursorStyleQuery().find("\x1bP$q q"), std::string::npos);
  EXPECT_EQ(AnsiWriter(Caps{.asksCursorStyle = false}).cursorStyleQuery().find("\x1bP"),
            std::string::npos);
  EXPECT_EQ(AnsiWriter(Caps{.asksCursorStyle = false, .modifyOtherKeys = false}).cursorStyleQuery(),
            "");
}

// The notice cut to small windows: every row it has is one of its lines cut to the width,
// and the line that tells how to leave is always among them.
TEST(AnsiRendererTest, TheNoticeAlwaysTellsHowToLeave) {
  struct Case {
    int rows;
    int columns;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {10,
       40,
       {"VESKAMORLIN needs a window", "of at least 80 x 24.", "This window is 40 x 10.",
        "Please make it larger.", "Ctrl+C leaves.", "Other keys are ignored until then.", "", "",
        "", ""}},
      {6,
       79,
       {"VESKAMORLIN needs a window", "of at least 80 x 24.", "This window is 79 x 6.",
        "Please make it larger.", "Ctrl+C leaves.", "Other keys are ignored until then."}},
      {5,
       20,
       {"VESKAMORLIN needs a ", "of at least 80 x 24.", "This window is 20 x ",
        "Please make it large", "Ctrl+C leaves."}},
      {3, 30, {"VESKAMORLIN needs a window", "of at least 80 x 24.", "Ctrl+C leaves."}},
      {1, 16, {"Ctrl+C leaves."}},
      {2, 8, {"VESKAMOR", "Ctrl+C l"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    VtermScreen vterm(c.rows, c.columns);
    vterm.feed(AnsiWriter::sizeNotice(c.rows, c.columns));
    for (int row = 1; row <= c.rows; ++row) {
      const std::string& line = c.shown[static_cast<std::size_t>(row - 1)];
      EXPECT_EQ(vterm.rowText(row), line + std::string(c.columns - line.size(), ' '))
          << "row " << row;
    }
  }
}

}  // namespace
}  // namespace veskamorlin
