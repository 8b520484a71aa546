/*
 * Conducts the whole dialogue: a title, a fixed frame, then a round of question screens for one
 * horse after another until the user declines. The screens store replies in answers_ and, where a
 * reply earns a score, put it in points_ through the scoring functions. The rating is worked out
 * only when the screens have filled both; the result screen then shows it and asks whether to go
 * round again. A reset at the start of each round keeps one horse's data out of the next.
 */
#include "handicap/Handicapper.h"

#include <string>
#include <tuple>
#include <utility>

#include "rules/Rules.h"

namespace veskamorlin {
namespace {

constexpr int kTopLeft = 201;
constexpr int kHorizontal = 205;
constexpr int kTopRight = 187;
constexpr int kVertical = 186;
constexpr int kBottomLeft = 200;
constexpr int kBottomRight = 188;
constexpr int kShade = 176;

// The PC colours of the opening: setColor's foreground 16 and up blinks.
constexpr int kBlack = 0;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kBlinking = 16;

const std::string kIndent(22, ' ');

}  // namespace

void Handicapper::run() {
  showTitle();
  drawFrame();
  // The frame is drawn once, before the loop, so the question screens must clear only the text
  // window or they would wipe it.
  while (handicapHorse()) {
  }
  console_.resetTextWindow();
  console_.clearScreen();
  // Ends by throwing ProgramEnd, so control does not come back here and the caller must let the
  // exception pass.
  console_.endProgram();
}

void Handicapper::resetAll() {
  // Some fields are not asked for on every path, such as the days since the last start, so without
  // this they would keep the previous horse's values. ratedHorses_ stays as it is.
  answers_ = {};
  points_ = {};
  continuationAnswer_.clear();
  console_.resetAll();
}

void Handicapper::printRow(int column, std::string_view text) {
  console_.tabTo(column);
  console_.printText(text);
  console_.newLine();
}

void Handicapper::printGlyphs(int code, int count) {
  for (int i = 0; i < count; ++i) console_.printText(Console::glyph(code));
}

Text Handicapper::askText(int column, std::string_view prompt) {
  console_.tabTo(column);
  return console_.inputText(prompt);
}

float Handicapper::askNumber(int column, std::string_view prompt) {
  console_.tabTo(column);
  return console_.inputNumber(prompt);
}

void Handicapper::showTitle() {
  console_.clearScreen();
  resetAll();
  console_.setColor(kLightCyan, kBlack, kBlack);
  console_.newLine();
  console_.newLine();

  // Each box row is 22 blanks, a border, 30 cells and a border. Text placed inside must be exactly
  // 30 characters long, as the spaced name below is, or the right border moves out of line.
  auto boxEdge = [this](int left, int right) {
    console_.printText(kIndent);
    printGlyphs(left, 1);
    printGlyphs(kHorizontal, 30);
    printGlyphs(right, 1);
    console_.newLine();
  };
  auto emptyBoxRow = [this] {
    console_.printText(kIndent);
    printGlyphs(kVertical, 1);
    console_.printText(std::string(30, ' '));
    printGlyphs(kVertical, 1);
    console_.newLine();
  };
  boxEdge(kTopLeft, kTopRight);
  emptyBoxRow();
  console_.printText(kIndent);
  printGlyphs(kVertical, 1);
  // 16 + 12 gives 28, light red that blinks; the next setColor returns to cyan before the right
  // border is drawn.
  console_.setColor(kBlinking + kLightRed, kBlack, kBlack);
  console_.printText("    V E S K A M O R L I N     ");
  console_.setColor(kLightCyan, kBlack, kBlack);
  printGlyphs(kVertical, 1);
  console_.newLine();
  emptyBoxRow();
  boxEdge(kBottomLeft, kBottomRight);

  console_.newLine();
  console_.newLine();
  console_.printText(std::string(24, ' ') + "Handicapping System Software");
  console_.newLine();
  console_.newLine();
  console_.printText(std::string(32, ' ') + "(Version 6.6)");
  console_.newLine();
  for (int i = 0; i < 10; ++i) console_.newLine();
  printRow(18, "Press any key when you are ready to continue...");

  for (;;) {
    console_.locate(20, 65);
    // Polled before waiting, so a key already pressed is taken at once. After a wait the loop
    // polls again, and a wait that ends without a key simply starts another turn with the cursor
    // put back.
    if (!console_.pollKey().empty()) break;
    console_.waitForKey();
  }
}

void Handicapper::drawFrame() {
  console_.clearScreen();
  auto edge = [this](int left, int right) {
    printGlyphs(left, 1);
    printGlyphs(kHorizontal, 78);
    printGlyphs(right, 1);
    console_.newLine();
  };
  edge(kTopLeft, kTopRight);
  printGlyphs(kVertical, 1);
  // The row fills 80 columns: 1 border, 31 shades, 15 characters of name, 32 shades, 1 border. A
  // change to the name's length needs an equal change in the shades; the lower box balances its
  // version text the same way.
  printGlyphs(kShade, 31);
  console_.setColor(kLightRed, kBlack, kBlack);
  console_.printText("  VESKAMORLIN  ");
  console_.setColor(kLightCyan, kBlack, kBlack);
  printGlyphs(kShade, 32);
  printGlyphs(kVertical, 1);
  console_.newLine();
  edge(kBottomLeft, kBottomRight);

  console_.locate(21, 1);
  edge(kTopLeft, kTopRight);
  printGlyphs(kVertical, 1);
  printGlyphs(kShade, 32);
  console_.printText("  Version 6.6  ");
  printGlyphs(kShade, 31);
  printGlyphs(kVertical, 1);
  console_.newLine();
  edge(kBottomLeft, kBottomRight);

  // The upper box takes rows 1 to 3 and the lower one rows 21 to 23, so a window of rows 5 to 19
  // keeps scrolling and window clears away from both.
  console_.setTextWindow(5, 19);
}

bool Handicapper::handicapHorse() {
  resetAll();
  // The name comes first because the jockey screen and the result screen print it.
  nameScreen();
  keyRaceScreen();
  jockeyScreen();
  weightScreen();
  workoutScreen();
  finishScreen();
  distanceScreen();
  surfaceScreen();
  layoffScreen();
  // Must follow all the question screens, since it reads their answers and points, and precede the
  // result screen, which prints the rating.
  points_.rating = rateHorse(answers_, points_);
  resultScreen();
  // resultScreen has just filled this answer; whatever isYes does not accept ends the run.
  return isYes(continuationAnswer_);
}

void Handicapper::nameScreen() {
  console_.clearTextWindow();
  answers_.horseName = askText(25, "Name of Horse");
}

void Handicapper::keyRaceScreen() {
  console_.clearTextWindow();
  console_.newLine();
  printRow(10, "The Key Race is the race for this horse which you have selected");
  printRow(10, "as being the most representative recent performance.  It is");
  printRow(10, "usually the horse's most recent race.");
  console_.newLine();
  answers_.keyRaceClass = askNumber(25, "Key Race class in $thousands");
  console_.newLine();
  answers_.speedRating = askNumber(25, "Key Race speed rating");
}

void Handicapper::jockeyScreen() {
  console_.clearTextWindow();
  console_.newLine();
  console_.tabTo(10);
  console_.printText("Does today's jockey for ");
  console_.printText(answers_.horseName);
  console_.printText(" win, on average:");
  console_.newLine();
  console_.newLine();
  struct Question {
    const char* prompt;
    JockeyBand band;
  };
  static constexpr Question kQuestions[] = {
      {"at least 20% of the races in which he rides (y/n)", JockeyBand::AtLeast20Percent},
      {"at least 15% of the races in which he rides (y/n)", JockeyBand::AtLeast15Percent},
      {"at least 10% of the races in which he rides (y/n)", JockeyBand::AtLeast10Percent},
  };
  // Asked from the highest band down, and the first yes settles it: no, then yes scores
  // AtLeast15Percent and the 10% question is never put. jockeyAnswer keeps only the last reply.
  for (const Question& q : kQuestions) {
    answers_.jockeyAnswer = askText(13, q.prompt);
    if (isYes(answers_.jockeyAnswer)) {
      points_.jockeyPoints = scoreJockey(q.band);
      return;
    }
  }
  points_.jockeyPoints = scoreJockey(JockeyBand::None);
}

void Handicapper::weightScreen() {
  // The pair comes back in the order of the prompts, so the fields in the tie must stand in that
  // same order or the two weights would be exchanged.
  std::tie(answers_.todaysWeight, answers_.keyRaceWeight) =
      askTwoNumbers(31, "Today's weight ", "Key Race weight");
  points_.weightPoints = scoreWeight(answers_.todaysWeight, answers_.keyRaceWeight);
}

void Handicapper::workoutScreen() {
  console_.clearTextWindow();
  console_.newLine();
  answers_.workoutAnswer =
      askText(9, "Has the horse had a bullet workout since its last race (y or n)");
  points_.workoutPoints = scoreWorkout(isYes(answers_.workoutAnswer));
}

void Handicapper::finishScreen() {
  std::tie(answers_.finishPosition, answers_.fieldSize) =
      askTwoNumbers(25, "Finish position in Key Race ", "Number of horses in Key Race");
  points_.finishPoints = scoreFinish(answers_.finishPosition, answers_.fieldSize);
}

std::pair<float, float> Handicapper::askTwoNumbers(int column, std::string_view first,
                                                   std::string_view second) {
  console_.clearTextWindow();
  console_.newLine();
  const float firstAnswer = askNumber(column, first);
  console_.newLine();
  const float secondAnswer = askNumber(column, second);
  return {firstAnswer, secondAnswer};
}

void Handicapper::distanceScreen() {
  console_.clearTextWindow();
  console_.newLine();
  printRow(10, "Sprints are races of 7 furlongs or less.  Anything longer than");
  printRow(10, "7 furlongs is called a Route.  Compare the distance in the");
  printRow(10, "Key Race to the distance in today's race:");
  console_.newLine();
  console_.newLine();
  struct Question {
    const char* prompt;
    DistanceKind kind;
  };
  static constexpr Question kQuestions[] = {
      {"Is Key Race to today's race sprint to sprint (y or n)", DistanceKind::SprintToSprint},
      {"Is Key Race to today's race route to route (y or n)", DistanceKind::RouteToRoute},
      {"Is Key Race to today's race sprint to route (y or n)", DistanceKind::SprintToRoute},
      {"Is Key Race to today's race route to sprint (y or n)", DistanceKind::RouteToSprint},
  };
  // No way out but a yes: the four questions come round again below the message.
  for (;;) {
    for (const Question& q : kQuestions) {
      // distanceAnswer picks the field of answers_ that belongs to this kind, so each question
      // keeps its own reply; a further round overwrites the replies of the one before.
      Text& answer = answers_.*distanceAnswer(q.kind);
      answer = askText(12, q.prompt);
      if (isYes(answer)) {
        points_.distancePoints = scoreDistance(q.kind);
        return;
      }
    }
    printRow(12, "Come on, let's try again...");
    console_.newLine();
  }
}

void Handicapper::surfaceScreen() {
  console_.clearTextWindow();
  console_.newLine();
  printRow(10, "The change from running on dirt to running on turf (or vice versa)");
  printRow(10, "can affect a horse's performance.");
  console_.newLine();
  console_.newLine();
  answers_.surfaceAnswer =
      askText(10, "Is today's surface different than Key Race surface (y or n)");
  points_.surfacePoints = scoreSurface(isYes(answers_.surfaceAnswer));
}

void Handicapper::layoffScreen() {
  console_.clearTextWindow();
  console_.newLine();
  answers_.layoffAnswer = askText(19, "Last start more than 30 days ago (y or n)");
  // The test is for a no, not for a yes: a reply that is neither still leads to the question about
  // days, and the score then rests on that number.
  if (isNo(answers_.layoffAnswer)) {
    points_.layoffPoints = 0;
    return;
  }
  console_.newLine();
  answers_.daysSinceLastStart = askNumber(24, "Number of days since last start");
  points_.layoffPoints = scoreLayoff(answers_.daysSinceLastStart);
}

void Handicapper::resultScreen() {
  console_.clearTextWindow();
  for (int i = 0; i < 3; ++i) console_.newLine();
  console_.tabTo(17);
  console_.printText("VESKAMORLIN Rating for ");
  console_.printText(answers_.horseName);
  console_.printText(": ");
  console_.pause(3);
  // Kept as the rating shows: told first, so that a run ended at any moment after the
  // number is seen has the horse.
  if (ratedHorses_ != nullptr) ratedHorses_->rated(answers_, points_);
  console_.printNumber(points_.rating);
  console_.newLine();
  console_.pause(3);
  for (int i = 0; i < 5; ++i) console_.newLine();
  // Kept in a member because handicapHorse reads it after this screen returns, to decide on
  // another round.
  continuationAnswer_ = askText(8, "Do you wish to handicap another horse at this time (y or n)");
}

}  // namespace veskamorlin
