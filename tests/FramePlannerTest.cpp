// The frame planner as transcripts of its steps: what it decides to do to bring the
// terminal from one frame to the next, read as a person would write it down, from frames
// of a few rows of text.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/FramePlanner.h"

namespace veskamorlin {
namespace {

constexpr std::uint8_t kGrey = 0x07;       // light grey on black
constexpr std::uint8_t kCyan = 0x0B;       // light cyan on black
constexpr std::uint8_t kBlueField = 0x1F;  // white on blue

std::string hex(std::uint8_t attribute) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", attribute);
  return text;
}

// The plan, a step a line.
std::string transcript(const FramePlan& plan) {
  std::string out;
  if (plan.scroll) {
    out += "scroll rows " + std::to_string(plan.scroll->top) + "-" +
           std::to_string(plan.scroll->bottom) + " by " + std::to_string(plan.scroll->count) + "\n";
  }
  for (const ShiftStep& shift : plan.shifts) {
    out += (shift.count > 0 ? "insert " : "delete ") +
           std::to_string(shift.count > 0 ? shift.count : -shift.count) + " at row " +
           std::to_string(shift.row) + " column " + std::to_string(shift.column) + "\n";
  }
  for (const EraseStep& erase : plan.erases) {
    out += erase.lastRow == erase.row
               ? "erase row " + std::to_string(erase.row)
               : "erase rows " + std::to_string(erase.row) + "-" + std::to_string(erase.lastRow);
    out += " in " + hex(erase.fill) + "\n";
  }
  for (const CellRun& run : plan.runs) {
    out += "cells row " + std::to_string(run.row);
    if (run.last >= run.first) {
      out += " columns " + std::to_string(run.first) + "-" + std::to_string(run.last);
    }
    if (run.eraseRest) {
      out += (run.last >= run.first ? ", then" : " from column " + std::to_string(run.first)) +
             std::string(" the rest erased in ") + hex(*run.eraseRest);
    }
    out += "\n";
  }
  return out;
}

// A frame of blank rows in `blank`, with text put in: row, column, text, attribute.
struct Text {
  int row;
  int column;
  std::string text;
  std::uint8_t attribute = kCyan;
};
FrameCells frame(const std::vector<Text>& texts, std::uint8_t blank = kGrey) {
  FrameCells cells;
  for (FrameRow& row : cells) row.fill(ShownCell{' ', blank, true});
  for (const Text& text : texts) {
    for (std::size_t i = 0; i < text.text.size(); ++i) {
      cells[static_cast<std::size_t>(text.row - 1)][static_cast<std::size_t>(text.column - 1) + i] =
          ShownCell{static_cast<std::uint8_t>(text.text[i]), text.attribute, true};
    }
  }
  return cells;
}

std::string letters(int count, int from = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('a' + (from + i) % 26);
  return text;
}

TEST(FramePlannerTest, PlansReadAsTheirSteps) {
  const std::string answer = letters(50);
  std::string inserted = answer;
  inserted.insert(20, "#");
  std::string deleted = answer;
  deleted.erase(20, 1);
  const FrameGeometry plain;
  FrameGeometry noBackColourErase;
  noBackColourErase.backColorErase = false;
  FrameGeometry noInsertDelete;
  noInsertDelete.insertDelete = false;
  FrameGeometry wider;  // a terminal wider than the screen: inserts only, and dearer
  wider.deleteCharacters = false;
  wider.cellsAShiftMustSave = 20;

  struct Case {
    const char* name;
    FrameCells shown;
    FrameCells target;
    FrameGeometry geometry;
    std::optional<ScrollHint> hint;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing changed", frame({{6, 25, "Name of Horse? "}}), frame({{6, 25, "Name of Horse? "}}),
       plain, std::nullopt, ""},
      {"a character typed", frame({{6, 25, "Name of Horse? Se"}}),
       frame({{6, 25, "Name of Horse? Sea"}}), plain, std::nullopt, "cells row 6 columns 42-42\n"},
      {"a character inserted in the middle", frame({{6, 10, answer}}), frame({{6, 10, inserted}}),
       plain, std::nullopt, "insert 1 at row 6 column 30\ncells row 6 columns 30-30\n"},
      {"a character deleted in the middle", frame({{6, 10, answer}}), frame({{6, 10, deleted}}),
       plain, std::nullopt, "delete 1 at row 6 column 30\n"},
      {"the same without insert and delete", frame({{6, 10, answer}}), frame({{6, 10, inserted}}),
       noInsertDelete, std::nullopt, "cells row 6 columns 30-60\n"},
      {"an insert on a wider terminal", frame({{6, 10, answer}}), frame({{6, 10, inserted}}), wider,
       std::nullopt, "insert 1 at row 6 column 30\ncells row 6 columns 30-30\n"},
      // A short tail to move: written, where the surround's blanking would cost more.
      {"an insert near the row's end", frame({{6, 1, letters(30)}}),
       frame({{6, 1, letters(15) + "#" + letters(15, 15)}}), plain, std::nullopt,
       "insert 1 at row 6 column 16\ncells row 6 columns 16-16\n"},
      {"the same on a wider terminal", frame({{6, 1, letters(30)}}),
       frame({{6, 1, letters(15) + "#" + letters(15, 15)}}), wider, std::nullopt,
       "cells row 6 columns 16-31\n"},
      {"a delete on a wider terminal is written", frame({{6, 1, letters(79)}}),
       frame({{6, 1, letters(78, 1)}}), wider, std::nullopt, "cells row 6 columns 1-79\n"},
      {"a shorter answer: its rest erased", frame({{6, 10, answer}}), frame({{6, 10, "yes"}}),
       plain, std::nullopt, "cells row 6 columns 10-12, then the rest erased in 07\n"},
      {"a few cells less: written", frame({{6, 10, "abcdef"}}), frame({{6, 10, "abc"}}), plain,
       std::nullopt, "cells row 6 columns 13-15\n"},
      {"the same without back-colour erase: written", frame({{6, 10, answer}}),
       frame({{6, 10, "yes"}}), noBackColourErase, std::nullopt, "cells row 6 columns 10-59\n"},
      {"a row going blank", frame({{6, 10, answer}, {8, 10, "keep"}}), frame({{8, 10, "keep"}}),
       plain, std::nullopt, "erase row 6 in 07\n"},
      {"rows going blank to the bottom", frame({{6, 10, answer}, {7, 10, answer}, {9, 1, answer}}),
       frame({}), plain, std::nullopt, "erase rows 6-25 in 07\n"},
      {"rows going blank in another colour", frame({{6, 10, answer}, {7, 10, answer}}),
       frame({}, kBlueField), plain, std::nullopt, "erase rows 1-25 in 1F\n"},
      {"the window scrolled three rows",
       frame({{5, 1, letters(70, 1)},
              {6, 1, letters(70, 2)},
              {7, 1, letters(70, 3)},
              {8, 1, letters(70, 4)},
              {9, 1, letters(70, 5)}}),
       frame({{5, 1, letters(70, 4)}, {6, 1, letters(70, 5)}, {9, 1, "Redo from start"}}), plain,
       // The rows come in blank: the words' blanks are there already.
       ScrollHint{5, 9, 3},
       "scroll rows 5-9 by 3\ncells row 9 columns 1-4\ncells row 9 columns 6-9\n"
       "cells row 9 columns 11-15\n"},
      {"a scroll that spares nothing is not made", frame({{5, 1, "a"}, {6, 1, "b"}}),
       frame({{5, 1, "b"}}), plain, ScrollHint{5, 9, 1},
       "cells row 5 columns 1-1\ncells row 6 columns 1-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transcript(planFrame(c.shown, c.target, c.geometry, c.hint)), c.expected);
  }
}

// Cells the terminal shows unknown (after a resize, a stop) are written, every one: none
// is shifted or erased into place, since nothing is known to move or to blank.
TEST(FramePlannerTest, UnknownCellsAreWrittenEveryOne) {
  std::string expected;
  for (int row = 1; row <= Screen::kRows; ++row) {
    expected += "cells row " + std::to_string(row) + " columns 1-80\n";
  }
  FrameGeometry noBackColourErase;
  noBackColourErase.backColorErase = false;
  EXPECT_EQ(transcript(planFrame(FrameCells{}, frame({{6, 25, "Name of Horse? "}}),
                                 noBackColourErase, std::nullopt)),
            expected);
}

// The rows a frame flags are found eight flags at a time: every one set below the count,
// in order, whichever byte of a look it stands in, and none past the count.
TEST(FramePlannerTest, EveryFlaggedRowIsVisitedOnceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::size_t> flagged;
    int count;
    std::vector<std::size_t> visited;
  };
  const std::vector<Case> cases = {
      {"none", {}, 25, {}},
      {"the first and the last of a look", {0, 7}, 25, {0, 7}},
      {"either side of a look's edge", {7, 8, 15, 16}, 25, {7, 8, 15, 16}},
      {"the rows past the last whole look", {23, 24}, 25, {23, 24}},
      {"row 25 past the rows shown", {3, 24}, 24, {3}},
      {"a look full", {8, 9, 10, 11, 12, 13, 14, 15}, 25, {8, 9, 10, 11, 12, 13, 14, 15}},
      {"none shown", {0, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    ChangedRows rows{};
    for (const std::size_t row : c.flagged) rows[row] = true;
    std::vector<std::size_t> visited;
    forEachChangedRow(rows, c.count, [&](std::size_t row) { visited.push_back(row); });
    EXPECT_EQ(visited, c.visited) << c.name;
  }
  std::vector<std::size_t> all;
  forEachChangedRow(kEveryRow, 25, [&](std::size_t row) { all.push_back(row); });
  ASSERT_EQ(all.size(), 25u);
  for (std::size_t row = 0; row < all.size(); ++row) EXPECT_EQ(all[row], row);
}

}  // namespace
}  // namespace veskamorlin
