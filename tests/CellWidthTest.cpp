/*
 * Checks how many terminal cells a text takes, where a text must be cut to fit a number of cells,
 * and the table of ranges that holds the widths. The sample texts serve two tests: one pins the
 * width of each, and the other sweeps cut limits across the same texts, taking those widths as
 * known. A wrong width in the samples therefore shows up in both. The table's own test reads the
 * ranges directly and calls neither function.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cp437/CellWidth.h"
#include "cp437/CellWidthTable.h"
#include "cp437/ShownText.h"
#include "kit/TestKit.h"

namespace veskamorlin {
namespace {

using test::hexBytes;

struct TextCase {
  const char* what;
  std::string text;
  // Width of the whole text, which is also the smallest limit at which a cut must keep all of it.
  std::size_t cells;
};

// Names as a card may hold them, each with the cells a terminal gives it.
const TextCase kTexts[] = {
    {"nothing", "", 0},
    {"ASCII", "Seabiscuit (2)", 14},
    {"precomposed accent", "Caf\u00e9", 4},
    {"combining accent", "Cafe\u0301", 4},
    {"two marks on one base", "e\u0301\u0327x", 2},
    {"enclosing mark", "1\u20dd", 1},
    {"spacing mark of Devanagari", "\u0915\u093e", 2},
    {"CJK ideographs", "\u99ac\u99ac\u99ac", 6},
    {"ideograph of plane 2", "\U00020000", 2},
    {"unassigned, plane 2", "\U0002fff0", 2},
    {"unassigned elsewhere", "\u0378", 1},
    {"mark that is East Asian Wide", "\u304b\u3099", 2},
    {"fullwidth forms", "\uff21\uff22", 4},
    {"halfwidth katakana", "\uff71", 1},
    {"Hangul syllables", "\ud55c\uad6d", 4},
    {"Hangul jamo: initial, medial, final", "\u1100\u1161\u11a8", 2},
    {"Hangul jamo: last initial, last final", "\u115f\u11ff", 2},
    {"Ethiopic after the jamo", "\u1200", 1},
    {"emoji that are Wide", "\U0001f40e\u2615", 4},
    {"emoji joined by ZWJ", "\U0001f40e\u200d\U0001f40e", 4},
    {"variation selector", "\u2764\ufe0f", 1},
    {"zero width space", "a\u200bb", 2},
    {"soft hyphen", "Sea\u00adbiscuit", 11},
    {"private use", "\ue000", 1},
    {"a byte that is no UTF-8",
     "a\xff"
     "b",
     3},
    {"a Latin-1 byte", "Caf\xe9", 4},
    {"a character cut short", "a\xe9\xa6", 3},
};

TEST(CellWidthTest, TextsTakeTheCellsATerminalGivesThem) {
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(cellWidth(c.text), c.cells) << c.what << ": " << hexBytes(c.text);
  }
}

TEST(CellWidthTest, CodePointsAtTheEdgesOfTheirRuns) {
  struct Case {
    char32_t codePoint;
    int cells;
  };
  // Neighbours on both sides of a boundary catch a range that is off by one: U+02FF takes 1 and
  // U+0300 takes 0, U+036F takes 0 and U+0370 takes 1. Each element names Case because a bare
  // nested brace list gives the loop no type to deduce.
  for (const Case& c : {
           Case{U' ', 1},    Case{U'~', 1},    Case{0x00, 0},     Case{U'\t', 0},
           Case{0x1f, 0},    Case{0x7f, 0},    Case{0x85, 0},     Case{0x9f, 0},
           Case{0xa0, 1},    Case{0xad, 1},    Case{0x2ff, 1},    Case{0x300, 0},
           Case{0x36f, 0},   Case{0x370, 1},   Case{0x10ff, 1},   Case{0x1100, 2},
           Case{0x115f, 2},  Case{0x1160, 0},  Case{0x11ff, 0},   Case{0x1200, 1},
           Case{0x200b, 0},  Case{0x200d, 0},  Case{0x2060, 0},   Case{0xfeff, 0},
           Case{0x3000, 2},  Case{0xffe6, 2},  Case{0x3fffd, 2},  Case{0x3fffe, 1},
           Case{0xe0001, 0}, Case{0xe01ef, 0}, Case{0x10ffff, 1},
       }) {
    // Converted to an integer so that the failure message shows the code point's number in hex.
    EXPECT_EQ(cellWidth(c.codePoint), c.cells) << std::hex << "U+" << std::uint32_t{c.codePoint};
  }
}

TEST(CellWidthTest, CutsKeepWholeCharactersWithTheirMarks) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t cells;
    std::string kept;
  };
  // Limits count cells, but the cut comes back as a length in bytes. For "Cafe" with U+0301 and
  // then "s", a limit of 4 is used up at the "e"; the mark adds no cells and stays, while the "s"
  // would make 5, so 6 bytes are kept.
  const Case cases[] = {
      {"ASCII", "Seabiscuit", 3, "Sea"},
      {"no cells", "Seabiscuit", 0, ""},
      {"no text", "", 4, ""},
      {"a limit past the end", "Sea", 10, "Sea"},
      {"a limit at the end", "Sea", 3, "Sea"},
      {"a wide character that would straddle", "\u99ac\u99ac\u99ac", 3, "\u99ac"},
      {"wide characters that fit", "\u99ac\u99ac\u99ac", 4, "\u99ac\u99ac"},
      {"a mark kept with its base", "Cafe\u0301s", 4, "Cafe\u0301"},
      {"marks kept at the end", "e\u0301\u0327", 1, "e\u0301\u0327"},
      {"a mark left with its wide base", "a\u99ac\u0301", 2, "a"},
      {"a joiner after the last kept", "ab\u200dc", 2, "ab\u200d"},
      {"jamo joined to their initial", "\u1100\u1161\u11a8\u1100", 2, "\u1100\u1161\u11a8"},
      {"a byte that is no UTF-8",
       "a\xff"
       "b",
       2, "a\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.substr(0, cutToCells(c.text, c.cells)), c.kept)
        << c.what << ": " << hexBytes(c.text) << "to " << c.cells << " cells";
  }
}

// Every cut of every name: what is kept fits, and one character more would not.
TEST(CellWidthTest, EveryCutIsTheLongestThatFits) {
  for (const TextCase& c : kTexts) {
    // Runs one past the full width, so the exact fit and a limit with room to spare are both
    // tried.
    for (std::size_t cells = 0; cells <= c.cells + 1; ++cells) {
      const std::size_t kept = cutToCells(c.text, cells);
      ASSERT_LE(kept, c.text.size()) << c.what;
      EXPECT_LE(cellWidth(c.text.substr(0, kept)), cells) << c.what << " to " << cells;
      // With everything kept there is no next character to try.
      if (kept == c.text.size()) continue;
      EXPECT_LT(cells, c.cells) << c.what << ": the whole fits in " << cells;
      const std::optional<Utf8Character> next = utf8At(c.text, kept);
      // A byte that decodes to no character counts as a character one byte long.
      const std::size_t more = kept + (next ? next->length : 1);
      // Three ideographs cut to 3 cells keep 3 bytes, 2 cells wide; the next character makes 6
      // bytes and 4 cells, which is over. A zero-width mark left behind fails here too, since
      // adding it would not widen the text.
      EXPECT_GT(cellWidth(c.text.substr(0, more)), cells) << c.what << " to " << cells;
    }
  }
}

TEST(CellWidthTest, TheTableIsSortedApartAndMerged) {
  // Stops the test here, as an empty table would pass the loop without a single check.
  ASSERT_FALSE(kCellWidthRanges.empty());
  for (std::size_t i = 0; i < kCellWidthRanges.size(); ++i) {
    const CellWidthRange& range = kCellWidthRanges[i];
    EXPECT_LE(range.first, range.last) << "run " << i;
    EXPECT_LE(range.last, char32_t{0x10ffff}) << "run " << i;
    // One cell is what a code point in no run takes: a run of one cell is a waste.
    EXPECT_TRUE(range.cells == 0 || range.cells == 2) << "run " << i;
    if (i == 0) continue;
    const CellWidthRange& before = kCellWidthRanges[i - 1];
    // Both ends of a range belong to it, so even one shared code point is an overlap.
    EXPECT_LT(before.last, range.first) << "runs " << i - 1 << " and " << i << " overlap";
    // Ranges may touch if their widths differ, as where U+115F takes 2 and U+1160 takes 0.
    EXPECT_FALSE(before.last + 1 == range.first && before.cells == range.cells)
        << "runs " << i - 1 << " and " << i << " are one run";
  }
}

}  // namespace
}  // namespace veskamorlin
