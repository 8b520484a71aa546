#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/SavedHorses.h"
#include "rules/RaceCard.h"

namespace veskamorlin {
namespace {

HorseAnswers horse(const char* name) {
  HorseAnswers a;
  a.horseName = name;
  a.keyRaceClass = 25;
  a.speedRating = 88;
  a.todaysWeight = 114;
  a.keyRaceWeight = 118;
  a.workoutAnswer = "y";
  a.finishPosition = 2;
  a.fieldSize = 8;
  a.routeToRouteAnswer = "y";
  a.surfaceAnswer = "n";
  a.layoffAnswer = "n";
  return a;
}

const std::string kHeader = card::headerRow() + "\r\n";
const std::string kBom = std::string(card::kByteOrderMark);

std::string rowOf(const char* name) {
  return card::savedRow(horse(name), FactorPoints{.jockeyPoints = 3}) + "\r\n";
}

// A card in memory that every SavedHorses on it looks at as it stands at each addition,
// as runs sharing one file do.
struct MemoryCard {
  std::string text;
  std::vector<std::string> additions;
  std::optional<std::string> failWith;

  SavedHorses::Append append() {
    return [this](const SavedHorses::BytesFor& bytesFor) -> std::optional<std::string> {
      const bool open = !text.empty() && text.back() != '\n';
      const std::string bytes = bytesFor({text, true, open});
      if (failWith) return failWith;
      if (!bytes.empty()) additions.push_back(bytes);
      text += bytes;
      return std::nullopt;
    };
  }
};

// Which cards the horses may go into: a card of this program's header, or one of blanks
// and blank lines alone (an empty card, as the card's reader takes it too).
TEST(SavedHorsesTest, ACardOfOtherColumnsIsRefusedAndABlankOneIsEmpty) {
  struct Case {
    const char* what;
    std::string start;
    bool startIsWhole;
    bool refused;
  };
  const Case cases[] = {
      {"a new card", "", true, false},
      {"a blank line", "\r\n", true, false},
      {"blank lines of spaces and tabs", "\r\n  \r\n\t\n \t", true, false},
      {"a byte order mark alone", kBom, true, false},
      {"a card with horses", kHeader + rowOf("A"), true, false},
      {"blank lines before the header", "\r\n\r\n  \n" + kHeader + rowOf("A"), true, false},
      {"a byte order mark and a blank line before the header", kBom + "\r\n" + kHeader, true,
       false},
      {"a header with a Unix line end", card::headerRow() + "\n", true, false},
      {"a header without a line end", card::headerRow(), true, false},
      {"other columns", "horse,odds\r\nA,3\r\n", true, true},
      {"other columns after blank lines", "\r\n \r\nhorse,odds\r\n", true, true},
      {"one column too many", card::headerRow() + ",extra\r\n", true, true},
      {"the header with a blank before it", " " + kHeader, true, true},
      {"a vertical tab is no blank", "\v\r\n" + kHeader, true, true},
      {"blanks as far as the start goes, and more", std::string(1024, '\n'), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> refusal = SavedHorses::refusal({c.start, c.startIsWhole});
    EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
    if (refusal) {
      EXPECT_TRUE(refusal->starts_with("not a race card of this program's columns"));
    }
  }
}

// What one horse adds to a card as it stands: the header only where the card has none
// (new or blank), a line end first where its last line has none, then the row.
TEST(SavedHorsesTest, AnAdditionOwesTheHeaderAndTheLineEndTheCardLacks) {
  const std::string row = card::savedRow(horse("A"), FactorPoints{.jockeyPoints = 3});
  struct Case {
    const char* what;
    std::string start;
    bool endsOpen;
    std::string bytes;
  };
  const Case cases[] = {
      {"a new card", "", false, kHeader + row + "\r\n"},
      {"blank lines", "\r\n \r\n", false, kHeader + row + "\r\n"},
      {"blanks without a line end", "  ", true, "\r\n" + kHeader + row + "\r\n"},
      {"a byte order mark alone", kBom, true, "\r\n" + kHeader + row + "\r\n"},
      {"a card with horses", kHeader + rowOf("B"), false, row + "\r\n"},
      {"blank lines, then the header", "\r\n" + kHeader, false, row + "\r\n"},
      {"a last row without a line end", kHeader + "X,1,2,0,1,1,n,1,2,route-route,n,", true,
       "\r\n" + row + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SavedHorses::addition({c.start, true, c.endsOpen}, row), c.bytes);
  }
}

// Runs saving to one card each judge the header and the line end from the card as the
// other runs have left it, not as it was when they began.
TEST(SavedHorsesTest, RunsSavingToOneCardWriteOneHeader) {
  MemoryCard shared;
  SavedHorses first(shared.append());
  SavedHorses second(shared.append());
  first.rated(horse("A"), FactorPoints{.jockeyPoints = 3});
  second.rated(horse("B"), FactorPoints{.jockeyPoints = 3});
  first.rated(horse("C"), FactorPoints{.jockeyPoints = 3});
  EXPECT_EQ(shared.text, kHeader + rowOf("A") + rowOf("B") + rowOf("C"));
  EXPECT_EQ(shared.additions.size(), 3U);

  // Emptied meanwhile: the next horse brings the header back.
  shared.text.clear();
  second.rated(horse("D"), FactorPoints{.jockeyPoints = 3});
  EXPECT_EQ(shared.text, kHeader + rowOf("D"));

  // A last line left open meanwhile gets its line end before the row.
  shared.text += "E,1,2,0,1,1,n,1,2,route-route,n,";
  first.rated(horse("A"), FactorPoints{.jockeyPoints = 3});
  EXPECT_EQ(shared.text,
            kHeader + rowOf("D") + "E,1,2,0,1,1,n,1,2,route-route,n,\r\n" + rowOf("A"));
  EXPECT_FALSE(first.failure());
  EXPECT_FALSE(second.failure());

  // Replaced by a card of other columns meanwhile: nothing is added to it, now or later.
  shared.text = "horse,odds\r\nA,3\r\n";
  shared.additions.clear();
  first.rated(horse("A"), {});
  first.rated(horse("B"), {});
  EXPECT_EQ(shared.text, "horse,odds\r\nA,3\r\n");
  EXPECT_TRUE(shared.additions.empty());
  ASSERT_TRUE(first.failure());
  EXPECT_TRUE(first.failure()->starts_with("not a race card of this program's columns"));
}

// After a failed addition nothing more is tried, and the failure is kept for the end of
// the run.
TEST(SavedHorsesTest, AFailedAdditionEndsTheSaving) {
  MemoryCard full;
  full.failWith = "No space left on device";
  int tries = 0;
  SavedHorses saved([&full, &tries](const SavedHorses::BytesFor& bytesFor) {
    ++tries;
    return full.append()(bytesFor);
  });
  saved.rated(horse("A"), {});
  saved.rated(horse("B"), {});
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(saved.failure(), "No space left on device");
  EXPECT_EQ(full.text, "");
}

}  // namespace
}  // namespace veskamorlin
