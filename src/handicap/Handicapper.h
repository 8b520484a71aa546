#pragma once

#include <string_view>
#include <utility>

#include "console/Console.h"
#include "rules/HorseRecords.h"

namespace veskamorlin {

// Told of every horse at the moment its rating is shown, just before the number.
class RatedHorses {
 public:
  virtual ~RatedHorses() = default;
  virtual void rated(const HorseAnswers& answers, const FactorPoints& points) = 0;
};

// The dialogue: the title and the frame, then one horse after another, each a fixed
// series of screens inside the text window, until the user declines another.
class Handicapper {
 public:
  explicit Handicapper(Console& console, RatedHorses* ratedHorses = nullptr)
      : console_(console), ratedHorses_(ratedHorses) {}

  // The whole flow; ends with the console's endProgram.
  void run();
  // One horse, from the reset to the continuation answer; true to go on.
  bool handicapHorse();
  void showTitle();
  void drawFrame();

  const HorseAnswers& answers() const { return answers_; }
  const FactorPoints& points() const { return points_; }
  const Text& continuationAnswer() const { return continuationAnswer_; }

 private:
  void resetAll();
  void nameScreen();
  void keyRaceScreen();
  void jockeyScreen();
  void weightScreen();
  void workoutScreen();
  void finishScreen();
  void distanceScreen();
  void surfaceScreen();
  void layoffScreen();
  void resultScreen();

  // tabTo the column, print the text, end the line.
  void printRow(int column, std::string_view text);
  void printGlyphs(int code, int count);
  Text askText(int column, std::string_view prompt);
  float askNumber(int column, std::string_view prompt);
  // A screen of two numbers, one below the other, their prompts in the same column.
  std::pair<float, float> askTwoNumbers(int column, std::string_view first,
                                        std::string_view second);

  Console& console_;
  RatedHorses* ratedHorses_;
  HorseAnswers answers_;
  FactorPoints points_;
  Text continuationAnswer_;
};

}  // namespace veskamorlin
