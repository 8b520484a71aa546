/*
 * Turns one horse's answers into seven point values and a rating. scoreHorse drives the rest: it
 * calls each scoring function in a fixed order, stores the results in the caller's FactorPoints
 * and lets rateHorse add them up last. The scoring functions keep no state, and a RunError raised
 * in any step ends the run there and comes back as a value.
 */
#include "rules/Rules.h"

#include "numbers/Arithmetic.h"

namespace veskamorlin {

bool isYes(const Text& answer) {
  return answer == "y" || answer == "Y";
}

bool isNo(const Text& answer) {
  return answer == "n" || answer == "N";
}

float scoreJockey(JockeyBand band) {
  switch (band) {
    case JockeyBand::AtLeast20Percent:
      return 3;
    case JockeyBand::AtLeast15Percent:
      return 2;
    case JockeyBand::AtLeast10Percent:
      return 1;
    case JockeyBand::None:
      break;
  }
  return 0;
}

float scoreWorkout(bool bulletWorkout) {
  return bulletWorkout ? 2 : 0;
}

Text HorseAnswers::*distanceAnswer(DistanceKind kind) {
  switch (kind) {
    case DistanceKind::SprintToSprint:
      return &HorseAnswers::sprintToSprintAnswer;
    case DistanceKind::RouteToRoute:
      return &HorseAnswers::routeToRouteAnswer;
    case DistanceKind::SprintToRoute:
      return &HorseAnswers::sprintToRouteAnswer;
    case DistanceKind::RouteToSprint:
      break;
  }
  return &HorseAnswers::routeToSprintAnswer;
}

// The order of kDistanceKinds decides when several answers are yes: the earliest kind wins.
std::optional<DistanceKind> distanceKindOf(const HorseAnswers& answers) {
  for (const DistanceKind kind : kDistanceKinds) {
    if (isYes(answers.*distanceAnswer(kind))) return kind;
  }
  return std::nullopt;
}

float scoreDistance(DistanceKind kind) {
  switch (kind) {
    case DistanceKind::SprintToSprint:
    case DistanceKind::RouteToRoute:
      return 0;
    case DistanceKind::SprintToRoute:
      return -5;
    case DistanceKind::RouteToSprint:
      break;
  }
  return 5;
}

float scoreSurface(bool surfaceChanged) {
  return surfaceChanged ? -5 : 0;
}

// The subtraction is done in Extended and rounded once on storing. With 120 in the Key Race and
// 117 today, d is 3 and earns 3; a difference of 2.5 earns 0.
float scoreWeight(float todaysWeight, float keyRaceWeight) {
  const float d =
      toSingle(Extended{keyRaceWeight} - todaysWeight, dialogue_site::kWeightDifference);
  if (d >= 3) return 3;
  if (d <= -3) return -3;
  return 0;
}

float scoreFinish(float finishPosition, float fieldSize) {
  const Extended f = finishPosition;
  const Extended n = fieldSize;
  const Extended half = n / 2;
  float x;
  if (half >= f) {
    x = toSingle(-f);
  } else {
    // -0.2 held as a single, so the constant itself carries the single's rounding.
    constexpr float kC = -0.2f;
    // For F = 6 and N = 9, half is 4.5, so x is -(6 + (6 - 4.4)) = -7.6, and the floor of -7.1
    // below gives -8.
    x = toSingle(-(f + (f - (n + kC) / 2)), dialogue_site::kFinishValue);
  }
  return toSingle(floor(Extended{x} + 0.5f));
}

float scoreLayoff(float daysSinceLastStart) {
  const float e = toSingle(Extended{daysSinceLastStart} - 30);
  float points = -1;
  // Points and limit move together: 75 days make e 45, which passes 30 but not 60, so the result
  // is -2. A negative e stops at the first limit with -1.
  for (int top = 30; top <= 270; top += 30, points -= 1) {
    if (e <= static_cast<float>(top)) return points;
  }
  return -10;
}

float rateHorse(const HorseAnswers& a, const FactorPoints& p) {
  Extended sum = a.keyRaceClass;
  for (float term : {a.speedRating, p.jockeyPoints, p.weightPoints, p.workoutPoints, p.finishPoints,
                     p.distancePoints, p.surfacePoints, p.layoffPoints}) {
    sum += term;
  }
  return toSingle(sum, dialogue_site::kRating);
}

std::optional<ScoringStop> scoreHorse(const HorseAnswers& a, JockeyBand jockey, FactorPoints& p) {
  // Set before each calculation, so that the catch names the one that failed; a step moved or
  // added needs its label with it.
  std::string_view step = "the jockey points";
  try {
    p.jockeyPoints = scoreJockey(jockey);
    step = "the weight points";
    p.weightPoints = scoreWeight(a.todaysWeight, a.keyRaceWeight);
    step = "the workout points";
    p.workoutPoints = scoreWorkout(isYes(a.workoutAnswer));
    step = "the finish points";
    p.finishPoints = scoreFinish(a.finishPosition, a.fieldSize);
    step = "the distance points";
    const std::optional<DistanceKind> distance = distanceKindOf(a);
    p.distancePoints = distance ? scoreDistance(*distance) : 0;
    step = "the surface points";
    p.surfacePoints = scoreSurface(isYes(a.surfaceAnswer));
    step = "the layoff points";
    // Any answer but n or N, even an empty one, scores the days.
    p.layoffPoints = isNo(a.layoffAnswer) ? 0 : scoreLayoff(a.daysSinceLastStart);
    step = "the rating";
    // Reads the points just stored in p, so it must follow all seven.
    p.rating = rateHorse(a, p);
  } catch (const RunError& error) {
    return ScoringStop{error.code(), step};
  }
  return std::nullopt;
}

}  // namespace veskamorlin
