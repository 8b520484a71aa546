#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cp437/Text.h"
#include "numbers/RunError.h"
#include "rules/HorseRecords.h"

namespace veskamorlin {

// Where the dialogue's stored values can overflow, as the report shows it.
namespace dialogue_site {
constexpr std::uint16_t kSegment = 0x0001;
constexpr ErrorSite kWeightDifference{kSegment, 0x0010};
constexpr ErrorSite kFinishValue{kSegment, 0x0020};
constexpr ErrorSite kRating{kSegment, 0x0030};
}  // namespace dialogue_site

// Exactly "y" or "Y".
bool isYes(const Text& answer);
// Exactly "n" or "N".
bool isNo(const Text& answer);

// The jockey's band: the first of the three questions answered yes, in the order they
// are asked (does he win at least 20%, 15%, 10% of the races he rides), or none of them.
enum class JockeyBand { AtLeast20Percent, AtLeast15Percent, AtLeast10Percent, None };
// 3, 2 and 1 down the bands; 0 for none.
float scoreJockey(JockeyBand band);

// 2 for a bullet workout since the last race, otherwise 0.
float scoreWorkout(bool bulletWorkout);

// The Key Race's distance against today's (a sprint is 7 furlongs or less, a route
// longer), in the order the questions are asked.
enum class DistanceKind { SprintToSprint, RouteToRoute, SprintToRoute, RouteToSprint };
constexpr DistanceKind kDistanceKinds[] = {DistanceKind::SprintToSprint, DistanceKind::RouteToRoute,
                                           DistanceKind::SprintToRoute,
                                           DistanceKind::RouteToSprint};
// The answer that, yes, says the distance is of this kind.
Text HorseAnswers::*distanceAnswer(DistanceKind kind);
// The kind the first yes among the distance answers says; none where no answer is yes.
std::optional<DistanceKind> distanceKindOf(const HorseAnswers& answers);
// 0 for a change of neither kind, -5 from a sprint to a route, 5 from a route to a sprint.
float scoreDistance(DistanceKind kind);

// -5 where today's surface differs from the Key Race's, otherwise 0.
float scoreSurface(bool surfaceChanged);

// 3 when the horse carries at least 3 less than in the Key Race, -3 when at least 3
// more, otherwise 0.
float scoreWeight(float todaysWeight, float keyRaceWeight);
// -F within the first half of the field; beyond it floor(N/2) - 2F for whole numbers.
float scoreFinish(float finishPosition, float fieldSize);
// -1 up to 60 days, one more point off for every further 30 days, -10 beyond 300.
float scoreLayoff(float daysSinceLastStart);
// The nine terms added left to right at 64 bits, rounded to single once.
float rateHorse(const HorseAnswers& answers, const FactorPoints& points);

// A whole horse's seven points and its rating from its answers and its jockey's band, by
// the rules above in the order the dialogue applies them. Where a value overflows, the
// step it overflowed in ("the rating") beside the error; the points after it are not set.
struct ScoringStop {
  ErrorCode code;
  std::string_view step;
};
std::optional<ScoringStop> scoreHorse(const HorseAnswers& answers, JockeyBand jockey,
                                      FactorPoints& points);

}  // namespace veskamorlin
