/*
 * Turns a horse's answers into points and adds them up to its rating. Each value is worked out in
 * Extended and rounded by toSingle when stored, with a site named where it can overflow.
 */
#include "handicap/Rules.h"

#include "console/Arithmetic.h"

namespace veskamorlin {

bool isYes(const Text& answer) {
  return answer == "y" || answer == "Y";
}

bool isNo(const Text& answer) {
  return answer == "n" || answer == "N";
}

float scoreWeight(float todaysWeight, float keyRaceWeight) {
  // Positive when the horse carries less today: 120 then and 116 now give 4, so 3 points.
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
    // Sixth of nine: 8.8 / 2 is 4.4, x is -7.6, and the floor of -7.1 gives -8.
    x = toSingle(-(f + (f - (n + kC) / 2)), dialogue_site::kFinishValue);
  }
  return toSingle(floor(Extended{x} + 0.5f));
}

float scoreLayoff(float daysSinceLastStart) {
  const float e = toSingle(Extended{daysSinceLastStart} - 30);
  float points = -1;
  // After 75 days e is 45: past 30, within 60, so -2.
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

}  // namespace veskamorlin
