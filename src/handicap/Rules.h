#pragma once

#include <cstdint>

#include "console/RunError.h"
#include "console/Text.h"
#include "handicap/HorseRecords.h"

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

// 3 when the horse carries at least 3 less than in the Key Race, -3 when at least 3
// more, otherwise 0.
float scoreWeight(float todaysWeight, float keyRaceWeight);
// -F within the first half of the field; beyond it floor(N/2) - 2F for whole numbers.
float scoreFinish(float finishPosition, float fieldSize);
// -1 up to 60 days, one more point off for every further 30 days, -10 beyond 300.
float scoreLayoff(float daysSinceLastStart);
// The nine terms added left to right at 64 bits, rounded to single once.
float rateHorse(const HorseAnswers& answers, const FactorPoints& points);

}  // namespace veskamorlin
