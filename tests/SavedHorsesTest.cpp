#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/SavedHorses.h"
#include "handicap/RaceCard.h"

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

// What a saved card receives, addition by addition: the header only where the card is
// new (or blank), a line end first where its last line has none, a row a horse; after a
// failed addition, nothing more, and the failure kept for the end of the run.
TEST(SavedHorsesTest, EachHorseIsOneAdditionAndTheHeaderComesOnce) {
  const std::string header = card::headerRow() + "\r\n";
  const std::string rowA = card::savedRow(horse("A"), FactorPoints{.jockeyPoints = 3}) + "\r\n";
  struct Case {
    const char* what;
    std::string start;
    bool endsOpen;
    std::vector<std::string> additions;
  };
  const Case cases[] = {
      {"a new card", "", false, {header + rowA, rowA}},
      {"a blank card", "\r\n", false, {header + rowA, rowA}},
      {"a card with horses", header + rowA, false, {rowA, rowA}},
      {"a card whose last line has no end",
       header + "X,1,2,0,1,1,n,1,2,route-route,n,",
       true,
       {"\r\n" + rowA, rowA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SavedHorses::refusal(c.start));
    std::vector<std::string> additions;
    SavedHorses saved(
        [&additions](std::string_view bytes) -> std::optional<std::string> {
          additions.emplace_back(bytes);
          return std::nullopt;
        },
        c.start, c.endsOpen);
    saved.rated(horse("A"), FactorPoints{.jockeyPoints = 3});
    saved.rated(horse("A"), FactorPoints{.jockeyPoints = 3});
    EXPECT_EQ(additions, c.additions);
    EXPECT_FALSE(saved.failure());
  }

  int tries = 0;
  SavedHorses full(
      [&tries](std::string_view) -> std::optional<std::string> {
        ++tries;
        return "No space left on device";
      },
      "", false);
  full.rated(horse("A"), {});
  full.rated(horse("B"), {});
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(full.failure(), "No space left on device");

  EXPECT_TRUE(SavedHorses::refusal("horse,odds\r\nA,3\r\n"));
  EXPECT_TRUE(SavedHorses::refusal(card::headerRow() + ",extra\r\n"));
  EXPECT_FALSE(SavedHorses::refusal("\xEF\xBB\xBF" + card::headerRow() + "\n"));
}

}  // namespace
}  // namespace veskamorlin
