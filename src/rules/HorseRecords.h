#pragma once

#include "cp437/Text.h"

namespace veskamorlin {

// One horse's answers, in the order they are asked.
struct HorseAnswers {
  Text horseName;
  float keyRaceClass = 0;
  float speedRating = 0;
  Text jockeyAnswer;  // the jockey question asked last
  float todaysWeight = 0;
  float keyRaceWeight = 0;
  Text workoutAnswer;
  float finishPosition = 0;
  float fieldSize = 0;
  Text sprintToSprintAnswer;
  Text routeToRouteAnswer;
  Text sprintToRouteAnswer;
  Text routeToSprintAnswer;
  Text surfaceAnswer;
  Text layoffAnswer;
  float daysSinceLastStart = 0;
};

// One horse's seven point values and its rating.
struct FactorPoints {
  float jockeyPoints = 0;
  float weightPoints = 0;
  float workoutPoints = 0;
  float finishPoints = 0;
  float distancePoints = 0;
  float surfacePoints = 0;
  float layoffPoints = 0;
  float rating = 0;
};

}  // namespace veskamorlin
