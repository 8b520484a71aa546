/*
 * Pins down how a horse's answers become points and a rating, by running tables of inputs through
 * the scoring functions and comparing the floats exactly, with no tolerance. The first tests take
 * single rules at their thresholds and halfway values. The overflow tests expect a RunError that
 * carries both the code and the site of the expression that overflowed. The last test sends whole
 * sets of answers through scoreHorse, so it also covers which rule reads which answer and how the
 * points add up to the rating.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "numbers/RunError.h"
#include "rules/Rules.h"

namespace veskamorlin {
namespace {

TEST(RulesTest, YesAndNoAreExact) {
  EXPECT_TRUE(isYes("y"));
  EXPECT_TRUE(isYes("Y"));
  for (const char* answer : {"", "yes", "Yes", " y", "y ", "n", "N"})
    EXPECT_FALSE(isYes(answer)) << answer;
  EXPECT_TRUE(isNo("n"));
  EXPECT_TRUE(isNo("N"));
  // The empty answer is refused here and by isYes above, so isNo is not the negation of isYes:
  // callers must allow for an answer that is neither.
  for (const char* answer : {"", "no", "No", "y", "x"}) EXPECT_FALSE(isNo(answer)) << answer;
}

TEST(RulesTest, ScoreWeight) {
  struct Case {
    float today, keyRace, points;
  };
  // A difference of 3 counts and a slightly smaller one does not: 117 - 114 = 3 gives 3 points,
  // 116.9 - 114 = 2.9 gives 0. Extra weight mirrors this: 120 against 117 costs 3, 121 against
  // 119.5 costs nothing.
  for (const Case& c : std::vector<Case>{{114, 118, 3},
                                         {120, 117, -3},
                                         {118, 118, 0},
                                         {112, 115, 3},
                                         {121, 119.5f, 0},
                                         {114, 117, 3},
                                         {114, 116.9f, 0},
                                         {114, 111.5f, 0},
                                         {0, 0, 0}}) {
    EXPECT_EQ(scoreWeight(c.today, c.keyRace), c.points) << c.today << " vs " << c.keyRace;
  }
}

TEST(RulesTest, ScoreWeightOverflowsOnTheDifference) {
  try {
    // Both weights fit a single, but they lie 4e38 apart, above the largest single of about
    // 3.4e38.
    scoreWeight(-2e38f, 2e38f);
    // Reached when the call returns normally. Without it the test would pass if no error were
    // raised, because the other checks sit in the handler.
    FAIL() << "no overflow";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Overflow);
    EXPECT_EQ(error.site().offset, dialogue_site::kWeightDifference.offset);
  }
}

TEST(RulesTest, ScoreFinish) {
  struct Case {
    float position, field, points;
  };
  // Up to half the field the points are minus the position. Beyond it they fit minus (twice the
  // position less half the field), with ties going to the even whole number: 7 of 10 gives 14 - 5
  // = 9, so -9; 5 of 9 gives 10 - 4.5 = 5.5, so -6. Within the half, 2.5 of 10 gives -2.
  std::vector<Case> cases = {{2, 8, -2},    {7, 10, -9}, {5, 9, -6},     {1, 12, -1},
                             {12, 12, -18}, {1, 1, -2},  {2.5f, 10, -2}, {4.5f, 9, -4},
                             {2, 0, -4},    {0, 10, 0},  {0, 0, 0}};
  const float eight[] = {-1, -2, -3, -4, -6, -8, -10, -12};
  const float nine[] = {-1, -2, -3, -4, -6, -8, -10, -12, -14};
  const float ten[] = {-1, -2, -3, -4, -5, -7, -9, -11, -13, -15};
  // Index i holds the points of place i + 1. The tables cross the halfway step: in a field of 10,
  // place 5 costs 5 and place 6 costs 7.
  for (int i = 0; i < 8; ++i) cases.push_back({float(i + 1), 8, eight[i]});
  for (int i = 0; i < 9; ++i) cases.push_back({float(i + 1), 9, nine[i]});
  for (int i = 0; i < 10; ++i) cases.push_back({float(i + 1), 10, ten[i]});
  for (const Case& c : cases) {
    EXPECT_EQ(scoreFinish(c.position, c.field), c.points) << c.position << " of " << c.field;
  }
}

TEST(RulesTest, ScoreFinishOverflowsOnTheSecondBranchOnly) {
  try {
    // This position is far beyond half of 10, where the points grow by two a place, and about 4e38
    // does not fit a single.
    scoreFinish(2e38f, 10);
    FAIL() << "no overflow";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Overflow);
    EXPECT_EQ(error.site().offset, dialogue_site::kFinishValue.offset);
  }
  EXPECT_EQ(scoreFinish(-3e38f, 10), 3e38f);  // within half the field: just -F
}

TEST(RulesTest, ScoreLayoff) {
  struct Case {
    float days, points;
  };
  // Up to 60 days costs 1, then one more point goes for each 30 days begun, down to -10 from 301
  // days on. 90 days is still -2 and 91 is -3. 60.5 already gives -2, so the days are not cut to a
  // whole number first.
  for (const Case& c : std::vector<Case>{
           {60, -1},   {61, -2},    {90, -2},  {91, -3},  {95, -3},  {120, -3}, {121, -4},
           {150, -4},  {180, -5},   {210, -6}, {240, -7}, {270, -8}, {300, -9}, {301, -10},
           {365, -10}, {1000, -10}, {0, -1},   {10, -1},  {20, -1},  {-5, -1},  {60.5f, -2}}) {
    EXPECT_EQ(scoreLayoff(c.days), c.points) << c.days;
  }
}

TEST(RulesTest, RatingAddsAtSixtyFourBitsAndRoundsOnce) {
  HorseAnswers answers;
  FactorPoints points;
  answers.keyRaceClass = 12.5f;
  answers.speedRating = 80;
  points.finishPoints = -6;
  points.distancePoints = 5;
  points.layoffPoints = -1;
  EXPECT_EQ(rateHorse(answers, points), 90.5f);

  // Every addition rounds to 64 bits: the 1 that the jockey's 2 and the finish's -1 leave
  // above 2^64 + 2^40 is half a unit there and goes to even, so the sum is the single's
  // tie 2^64 + 2^40 and rounds down to 2^64. Kept, it would tip the rating up a unit.
  answers.keyRaceClass = 0x1p64f;
  answers.speedRating = 0x1p40f;
  // Clears the distance and layoff points of the first case, which would move the sum off the tie.
  points = {};
  points.jockeyPoints = 2;
  points.finishPoints = -1;
  EXPECT_EQ(rateHorse(answers, points), 0x1p64f) << "2^64 + 2^41: the 1 was kept";

  // 2^-45 vanishes under 8388607.5 at 64 bits, and 8388610.5 ties to the even single; a
  // wider significand would keep the speed rating and give 8388611.
  answers = {};
  points = {};
  answers.keyRaceClass = 8388607.5f;
  answers.speedRating = 0x1p-45f;
  points.weightPoints = 3;
  EXPECT_EQ(rateHorse(answers, points), 8388610.0f);

  // Less than half a unit in the last place above the largest single: no overflow.
  const float largest = std::numeric_limits<float>::max();
  // Singles just below the largest lie 2^104 apart, about 2.03e31, so 1e31 is a little under the
  // half step of 1.01e31.
  answers.keyRaceClass = largest;
  answers.speedRating = 1e31f;
  points = {};
  EXPECT_EQ(rateHorse(answers, points), largest);

  answers.speedRating = 1e38f;
  answers.keyRaceClass = 3e38f;
  try {
    rateHorse(answers, points);
    FAIL() << "no overflow";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Overflow);
    EXPECT_EQ(error.site().offset, dialogue_site::kRating.offset);
  }
}

// Each kind is said by an answer of its own, and the first yes in the order asked is the
// kind: an answer that is not exactly y or Y says nothing.
TEST(RulesTest, TheDistanceKindIsTheFirstYes) {
  struct Case {
    const char* sprintToSprint;
    const char* routeToRoute;
    const char* sprintToRoute;
    const char* routeToSprint;
    std::optional<DistanceKind> kind;
  };
  const Case cases[] = {
      {"y", "n", "n", "n", DistanceKind::SprintToSprint},
      {"n", "Y", "n", "n", DistanceKind::RouteToRoute},
      {"n", "n", "y", "n", DistanceKind::SprintToRoute},
      {"n", "n", "n", "y", DistanceKind::RouteToSprint},
      {"yes", "n", "", "Y", DistanceKind::RouteToSprint},
      {"n", "y", "y", "y", DistanceKind::RouteToRoute},
      {"n", "n", "n", "n", std::nullopt},
      {"", "", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    HorseAnswers answers;
    answers.sprintToSprintAnswer = c.sprintToSprint;
    answers.routeToRouteAnswer = c.routeToRoute;
    answers.sprintToRouteAnswer = c.sprintToRoute;
    answers.routeToSprintAnswer = c.routeToSprint;
    EXPECT_EQ(distanceKindOf(answers), c.kind) << c.sprintToSprint << "," << c.routeToRoute << ","
                                               << c.sprintToRoute << "," << c.routeToSprint;
  }
  // Setting an answer through distanceAnswer and reading the kind back ties the two functions
  // together: a field paired with the wrong kind in either of them fails here.
  for (const DistanceKind kind : kDistanceKinds) {
    HorseAnswers answers;
    answers.*distanceAnswer(kind) = "y";
    EXPECT_EQ(distanceKindOf(answers), kind) << static_cast<int>(kind);
  }
}

// The worked horses of the dialogue, scored whole from their answers and their jockey's
// band: every rule applied, to the points as the dialogue shows them.
TEST(RulesTest, AWholeHorseScoredFromItsAnswers) {
  struct Case {
    HorseAnswers answers;
    JockeyBand jockey;
    FactorPoints points;
  };
  const auto answers = [](float klass, float speed, float todays, float keyRace,
                          const char* workout, float finish, float field, DistanceKind distance,
                          const char* surface, const char* layoff, float days) {
    HorseAnswers a;
    a.keyRaceClass = klass;
    a.speedRating = speed;
    a.todaysWeight = todays;
    a.keyRaceWeight = keyRace;
    a.workoutAnswer = workout;
    a.finishPosition = finish;
    a.fieldSize = field;
    // The n's go in first, because the loop also covers the chosen kind and would wipe out its y
    // if it ran later.
    for (const DistanceKind kind : kDistanceKinds) a.*distanceAnswer(kind) = "n";
    a.*distanceAnswer(distance) = "y";
    a.surfaceAnswer = surface;
    a.layoffAnswer = layoff;
    a.daysSinceLastStart = days;
    return a;
  };
  // The expected points stand in the order compared below, rating last. First horse: 25 + 88 + 3 +
  // 3 + 2 - 2 = 119. A no to the layoff question cancels the days, but an empty answer does not: N
  // with 400 days costs nothing, an empty answer with 20 days costs 1.
  const Case cases[] = {
      {answers(25, 88, 114, 118, "y", 2, 8, DistanceKind::RouteToRoute, "n", "n", 0),
       JockeyBand::AtLeast20Percent,
       {3, 3, 2, -2, 0, 0, 0, 119}},
      {answers(10, 75, 120, 117, "N", 7, 10, DistanceKind::SprintToRoute, "Y", "y", 95),
       JockeyBand::AtLeast10Percent,
       {1, -3, 0, -9, -5, -5, -3, 61}},
      {answers(12.5f, 80, 118, 118, "yes", 5, 9, DistanceKind::RouteToSprint, "no", "", 20),
       JockeyBand::None,
       {0, 0, 0, -6, 5, 0, -1, 90.5f}},
      {answers(40, 101, 112, 115, "Y", 1, 12, DistanceKind::SprintToSprint, "y", "N", 400),
       JockeyBand::AtLeast15Percent,
       {2, 3, 2, -1, 0, -5, 0, 142}},
  };
  for (const Case& c : cases) {
    // The ratings differ from horse to horse, so the rating serves to name the failing one.
    SCOPED_TRACE(c.points.rating);
    FactorPoints points;
    EXPECT_FALSE(scoreHorse(c.answers, c.jockey, points));
    EXPECT_EQ(points.jockeyPoints, c.points.jockeyPoints);
    EXPECT_EQ(points.weightPoints, c.points.weightPoints);
    EXPECT_EQ(points.workoutPoints, c.points.workoutPoints);
    EXPECT_EQ(points.finishPoints, c.points.finishPoints);
    EXPECT_EQ(points.distancePoints, c.points.distancePoints);
    EXPECT_EQ(points.surfacePoints, c.points.surfacePoints);
    EXPECT_EQ(points.layoffPoints, c.points.layoffPoints);
    EXPECT_EQ(points.rating, c.points.rating);
  }
}

}  // namespace
}  // namespace veskamorlin
