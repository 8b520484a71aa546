/*
 * Checks SvgScreen by drawing cells through its public setters, rendering with svg() and reading
 * the markup back. elements() cuts the string into tags with their attributes and content, runs()
 * turns text elements back into places on the grid, and put() fills the cells beforehand. Expected
 * places are computed from the writer's own size constants, so they follow a change of cell size,
 * while colours are spelled out as hex and pin the palette.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SvgScreen.h"

namespace veskamorlin::screens {
namespace {

constexpr int kW = SvgScreen::kCellWidth;
constexpr int kH = SvgScreen::kCellHeight;

// The SVG's elements of one kind, read back with their attributes and content.
struct Element {
  std::map<std::string, std::string> attributes;
  std::string content;

  // at() throws for a missing attribute and stoi for one that is not a number, so bad markup fails
  // the test instead of passing as 0.
  int number(const std::string& name) const { return std::stoi(attributes.at(name)); }
  bool has(const std::string& name) const { return attributes.count(name) > 0; }
};

// Reads the writer's own markup only: attributes in double quotes, content without markup.
// (No std::regex: GCC 12 warns of uninitialised state inside it at -O2 with the sanitizers.)
std::vector<Element> elements(const std::string& svg, const std::string& tag) {
  std::vector<Element> out;
  const std::string open = "<" + tag;
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    std::size_t i = at + open.size();
    if (svg[i] != ' ' && svg[i] != '>' && svg[i] != '/') continue;  // a longer tag name
    Element e;
    // One attribute per turn: for x="20" the name runs from i to the equals sign and the value
    // from behind the opening quote to the closing one. Jumping past the closing quote means a
    // slash or > inside a value does not end the tag.
    for (;;) {
      while (svg[i] == ' ') ++i;
      if (svg[i] == '>' || svg[i] == '/') break;
      const std::size_t equals = svg.find("=\"", i);
      const std::size_t close = svg.find('"', equals + 2);
      e.attributes[svg.substr(i, equals - i)] = svg.substr(equals + 2, close - equals - 2);
      i = close + 1;
    }
    // A self-closing tag stops the loop at its slash and keeps empty content.
    if (svg[i] == '>') {
      // The content stays escaped as written, so expectations must spell &amp;lt; and the like.
      const std::size_t end = svg.find("</" + tag + ">", i);
      e.content = svg.substr(i + 1, end - i - 1);
    }
    out.push_back(e);
  }
  return out;
}

// A <text> as the cells it covers.
struct TextRun {
  int row;
  int column;
  std::string text;
  std::string fill;
  bool blink;

  bool operator==(const TextRun&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable runs when a comparison
// fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TextRun& run) {
  return out << "{row " << run.row << ", column " << run.column << ", \"" << run.text << "\", "
             << run.fill << (run.blink ? ", blink}" : "}");
}

// Runs come back in document order, which the writer makes row by row and left to right. The
// checks inside are EXPECT, since ASSERT can only be used in a function returning void.
std::vector<TextRun> runs(const std::string& svg) {
  std::vector<TextRun> out;
  for (const Element& e : elements(svg, "text")) {
    const int x = e.number("x");
    const int y = e.number("y");
    EXPECT_EQ(x % kW, 0) << "text off the grid at x " << x;
    EXPECT_EQ((y - SvgScreen::kBaseline) % kH, 0) << "text off the baselines at y " << y;
    const std::string classes = e.has("class") ? e.attributes.at("class") : "";
    // Undoes the writer's placing: with cells of 10 by 20 and the baseline at 16, x 20 and y 36
    // give column 3 and row 2. The checks above matter because these divisions would round a
    // misplaced text onto the grid.
    out.push_back({(y - SvgScreen::kBaseline) / kH + 1, x / kW + 1, e.content,
                   e.attributes.at("fill"), classes == "blink"});
  }
  return out;
}

// Puts the text at the place, one cell per byte, in the colours given.
void put(SvgScreen& screen, int row, int column, const std::string& text, int foreground,
         bool blink = false, int background = -1) {
  // ASCII only: a character of several UTF-8 bytes would spread over several cells. Such
  // characters go through setCell directly. Text running past the last column makes setCell throw.
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.setCell(row, column + static_cast<int>(i),
                   {static_cast<char32_t>(text[i]), foreground, background, blink});
  }
}

// Each case compares the full list of runs, so a surplus run fails it as much as a missing one.
TEST(SvgScreenTest, TextRunsFollowColourAndBlink) {
  struct Case {
    const char* name;
    std::function<void(SvgScreen&)> draw;  // on 2 rows of 8 columns
    std::vector<TextRun> expected;
  };
  const std::vector<Case> cases = {
      {"a row of one colour is one run, blanks included",
       [](SvgScreen& s) { put(s, 1, 1, " Ab  cd ", 3); },
       {{1, 1, " Ab  cd ", "#00AAAA", false}}},
      {"a change of colour starts a run",
       [](SvgScreen& s) {
         put(s, 2, 1, "AB", 1);
         put(s, 2, 3, "CDEF", 14);
         put(s, 2, 7, "GH", 1);
       },
       {{2, 1, "AB", "#0000AA", false},
        {2, 3, "CDEF", "#FFFF55", false},
        {2, 7, "GH", "#0000AA", false}}},
      {"blink alone starts a run, and its blanks stay with it",
       [](SvgScreen& s) {
         put(s, 1, 1, "ab", 12);
         put(s, 1, 3, " V N ", 12, true);
       },
       {{1, 1, "ab", "#FF5555", false}, {1, 3, " V N ", "#FF5555", true}}},
      {"a run of blanks alone draws nothing",
       [](SvgScreen& s) {
         // The blinking blanks in columns 2 to 4 split x from y, though both are grey, yet leave
         // no element of their own.
         put(s, 1, 1, "x", 7);
         put(s, 1, 2, "   ", 4, true);
         put(s, 1, 5, "y", 7);
       },
       {{1, 1, "x", "#AAAAAA", false}, {1, 5, "y", "#AAAAAA", false}}},
      {"the default colour is the PC's light grey and joins it",
       [](SvgScreen& s) {
         // -1, 7 and -2 all come out as light grey, and runs are cut by the shown colour, not the
         // stored number, so six cells make one run.
         put(s, 1, 1, "ab", -1);
         put(s, 1, 3, "cd", 7);
         put(s, 1, 5, "ef", -2);
       },
       {{1, 1, "abcdef", "#AAAAAA", false}}},
      {"markup characters are escaped",
       [](SvgScreen& s) { put(s, 1, 1, "a<b&c>d", 10); },
       {{1, 1, "a&lt;b&amp;c&gt;d", "#55FF55", false}}},
      {"characters XML cannot hold show as blanks",
       [](SvgScreen& s) {
         // Each refused character still takes up its cell: b stays in column 4, behind two blanks.
         put(s, 1, 1, "a", 15);
         s.setCell(1, 2, {U'\x1b', 15, -1, false});  // ESC
         s.setCell(1, 3, {U'\uFFFE', 15, -1, false});
         put(s, 1, 4, "b", 15);
       },
       {{1, 1, "a  b", "#FFFFFF", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvgScreen screen(2, 8);
    // Blank in black, so that no run reaches past the cells a case draws.
    for (int row = 1; row <= 2; ++row) put(screen, row, 1, std::string(8, ' '), 0);
    c.draw(screen);
    const std::string svg = screen.svg();
    EXPECT_EQ(runs(svg), c.expected) << svg;
  }
}

// The glyphs are stretched with the spacing: a glyph at the end of a long run then stands
// exactly where a run of that one glyph in the same column stands, as a box's corner above
// its side.
TEST(SvgScreenTest, EachRunIsStretchedToItsCells) {
  // Cells left untouched are blanks in the default colour and make no text, so only the word and
  // the corner are found.
  SvgScreen screen(1, 80);
  put(screen, 1, 3, "VESKAMORLIN", 11);
  screen.setCell(1, 20, {U'╔', 12, -1, false});
  const std::vector<Element> texts = elements(screen.svg(), "text");
  ASSERT_EQ(texts.size(), 2u);
  for (const Element& e : texts) {
    // Counts characters by skipping UTF-8 continuation bytes: the corner is three bytes but one
    // cell, so its length must be 10, and the eleven letters need 110.
    int cells = 0;
    for (const char byte : e.content) cells += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_EQ(e.number("textLength"), cells * kW) << e.content;
    ASSERT_TRUE(e.has("lengthAdjust")) << e.content;
    EXPECT_EQ(e.attributes.at("lengthAdjust"), "spacingAndGlyphs") << e.content;
  }
}

TEST(SvgScreenTest, BackgroundsAreOneRectanglePerRunOnBlack) {
  SvgScreen screen(3, 10);
  // Two touching stretches, columns 3 to 5 and 6 to 7, must merge into one rectangle at x 20, 50
  // wide.
  put(screen, 2, 3, "abc", 15, false, 1);
  put(screen, 2, 6, "de", 15, false, 1);
  put(screen, 3, 1, "x", 15, false, 4);
  put(screen, 3, 2, "y", 15, false, -1);  // the terminal's own: black on a PC
  put(screen, 3, 10, "z", 15, false, 0);
  struct Box {
    int x, y, width, height;
    std::string fill;
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> shown;
  // The cursor is hidden by default, so every rectangle found here is a background.
  for (const Element& e : elements(screen.svg(), "rect")) {
    shown.push_back({e.number("x"), e.number("y"), e.number("width"), e.number("height"),
                     e.attributes.at("fill")});
  }
  const std::vector<Box> expected = {
      {0, 0, 10 * kW, 3 * kH, "#000000"},
      {2 * kW, 1 * kH, 5 * kW, kH, "#0000AA"},
      {0, 2 * kH, kW, kH, "#AA0000"},
  };
  // Order counts too: the black base must come first, or it would cover the others.
  EXPECT_EQ(shown, expected);
}

TEST(SvgScreenTest, CursorStandsInItsCellInTheCellsColour) {
  struct Case {
    const char* name;
    // The expected box is relative to the cell's top left corner, so it does not depend on where
    // the cursor stands.
    SvgCursor cursor;
    // Within the cell, or none.
    std::optional<std::vector<int>> box;  // x, y, width, height
  };
  const Case cases[] = {
      {"underline",
       {2, 4, true, SvgCursorShape::Underline, true},
       std::vector<int>{0, SvgScreen::kUnderlineTop, kW, SvgScreen::kUnderlineHeight}},
      {"block", {1, 1, true, SvgCursorShape::Block, false}, std::vector<int>{0, 0, kW, kH}},
      {"bar",
       {3, 6, true, SvgCursorShape::Bar, true},
       std::vector<int>{0, 0, SvgScreen::kBarWidth, kH}},
      {"hidden", {2, 4, false, SvgCursorShape::Underline, true}, std::nullopt},
      {"past the last column", {2, 7, true, SvgCursorShape::Block, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvgScreen screen(3, 6);
    for (int row = 1; row <= 3; ++row) put(screen, row, 1, "abcdef", 13);
    screen.setCursor(c.cursor);
    std::vector<Element> cursors;
    for (const Element& e : elements(screen.svg(), "rect")) {
      // The class is "cursor" or "cursor blink"; backgrounds carry none.
      if (e.has("class") && e.attributes.at("class").find("cursor") != std::string::npos) {
        cursors.push_back(e);
      }
    }
    if (!c.box) {
      EXPECT_TRUE(cursors.empty());
      continue;
    }
    ASSERT_EQ(cursors.size(), 1u);
    const Element& e = cursors.front();
    const int left = (c.cursor.column - 1) * kW;
    const int top = (c.cursor.row - 1) * kH;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<int>{e.number("x") - left, e.number("y") - top, e.number("width"),
                                e.number("height")}),
              *c.box);
    EXPECT_EQ(e.attributes.at("fill"), "#FF55FF");
    EXPECT_EQ(e.attributes.at("class").find("blink") != std::string::npos, c.cursor.blinking);
  }
}

TEST(SvgScreenTest, BlinkIsOnForOneHalfAndOffForTheOther) {
  SvgScreen screen(1, 4);
  put(screen, 1, 1, "ab", 12, true);
  const std::string svg = screen.svg();
  const std::string rule = ".blink{animation:blink ";
  const std::size_t at = svg.find(rule);
  ASSERT_NE(at, std::string::npos) << svg;
  std::size_t digits = 0;
  // stoi stops at the "ms" and reports how many digits it read, 4 for 1060, so the next check
  // starts right behind the number.
  const int periodMs = std::stoi(svg.substr(at + rule.size()), &digits);
  EXPECT_EQ(periodMs, 2 * SvgScreen::kBlinkHalfMs);
  const std::string timing = "ms step-end infinite}";
  EXPECT_EQ(svg.substr(at + rule.size() + digits, timing.size()), timing) << svg;
  EXPECT_NE(svg.find("@keyframes blink{50%{opacity:0}}"), std::string::npos) << svg;
}

TEST(SvgScreenTest, TitleIsEscaped) {
  SvgScreen screen(1, 1);
  screen.setTitle("Horses & <riders>");
  const std::vector<Element> titles = elements(screen.svg(), "title");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.front().content, "Horses &amp; &lt;riders&gt;");
}

TEST(SvgScreenTest, PlacesOutsideTheScreenAreRefused) {
  SvgScreen screen(25, 80);
  // Each place is one step outside. Without the column check, column 81 of row 1 would land on
  // offset 80, the first cell of row 2.
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 81}}) {
    EXPECT_THROW(screen.setCell(row, column, {}), std::out_of_range) << row << "," << column;
  }
}

}  // namespace
}  // namespace veskamorlin::screens
