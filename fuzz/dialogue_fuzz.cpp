// Any redirected standard input through the whole dialogue, once with the output
// redirected to a stream and once on the cell screen: the run ends, at the end of the
// input at the latest, through one of the console's stops (nothing else escapes), with
// either the normal end after a continuation answer that is not yes, the break, or one
// of the reports the dialogue can make. Every number it shows is finite: each rating
// line on the stream is a number as formatNumber writes it, and no "inf", "nan", "INF"
// or "NAN" shows anywhere that the typed answers could not have put it. The screen's
// cursor stays on the screen. Both outputs see the same answers, points and end.
//
// Input: the bytes of standard input, each the key of its character code.

#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "console/Console.h"
#include "console/Screen.h"
#include "console/Stops.h"
#include "handicap/Handicapper.h"
#include "rules/Rules.h"

namespace veskamorlin::fuzz {
namespace {

constexpr std::string_view kWords[] = {"inf", "nan", "INF", "NAN"};

// A word can only show where the program put it, unless the input holds each of its
// letters: typed letters reach the output as they are (every other code becomes a
// multi-byte UTF-8 sequence or a cell of its own), and the program's texts never stand
// letter to letter with an answer.
bool inputCanSpell(std::string_view input, std::string_view word) {
  for (const char c : word) {
    if (input.find(c) == std::string_view::npos) return false;
  }
  return true;
}

void checkNoStrayWord(std::string_view shownText, std::string_view input, const char* where) {
  for (const std::string_view word : kWords) {
    if (!inputCanSpell(input, word) && shownText.find(word) != std::string_view::npos) {
      fail(std::string(where) + " shows \"" + std::string(word) + "\"", input);
    }
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// formatNumber's text: the sign place, digits with at most one point, perhaps
// E, a sign and two or three digits, and the trailing blank.
bool isFormattedNumber(std::string_view text) {
  if (text.size() < 3 || (text.front() != ' ' && text.front() != '-') || text.back() != ' ') {
    return false;
  }
  const std::string_view body = text.substr(1, text.size() - 2);
  std::size_t at = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; at < body.size(); ++at) {
    if (isDigit(body[at])) {
      ++digits;
    } else if (body[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (at < body.size()) {
    if (body[at] != 'E' || at + 1 >= body.size()) return false;
    if (body[at + 1] != '+' && body[at + 1] != '-') return false;
    const std::string_view power = body.substr(at + 2);
    if (power.size() < 2 || power.size() > 3) return false;
    for (const char c : power) {
      if (!isDigit(c)) return false;
    }
  }
  return std::isfinite(std::strtod(std::string(body).c_str(), nullptr));
}

// Clock waits count as waits for the stuck detector.
class WatchedClock final : public Clock {
 public:
  WatchedClock(FakeClock& clock, ByteKeys& keys) : clock_(clock), keys_(keys) {}
  Nanoseconds now() override { return clock_.now(); }
  void sleepUntil(Nanoseconds when) override {
    keys_.noteWait();
    clock_.sleepUntil(when);
  }

 private:
  FakeClock& clock_;
  ByteKeys& keys_;
};

// The redirected output. The rating's number goes out alone: the result screen's
// first pause sends everything up to "<name>: ", the second, a pause later, the number
// and its line end (with a line end first if it did not fit on the line).
class Transcript final : public ByteSink {
 public:
  Transcript(Clock& clock, ByteKeys& keys, std::string_view input)
      : clock_(clock), keys_(keys), input_(input) {}

  void write(std::string_view bytes) override {
    keys_.noteWait();
    const Nanoseconds now = clock_.now();
    if (now > lastWrite_ && text.ends_with(": ")) {
      std::string_view number = bytes;
      if (number.starts_with("\r\n")) number.remove_prefix(2);
      if (!number.ends_with("\r\n") || !isFormattedNumber(number.substr(0, number.size() - 2))) {
        fail("the rating went out as " + shown(bytes), input_);
      }
      ++ratings;
    }
    lastWrite_ = now;
    text.append(bytes);
  }

  std::string text;
  int ratings = 0;

 private:
  Clock& clock_;
  ByteKeys& keys_;
  std::string_view input_;
  Nanoseconds lastWrite_{0};
};

std::string cellsText(const ScreenImage& screen) {
  std::string cells;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      cells += static_cast<char>(screen.cell(row, column).code);
    }
  }
  return cells;
}

// The real display's place: checks each screen shown. Only a pause lets the time move,
// so a screen shown at a later time than the one before comes after a pause, where the
// rating has just been printed.
class CheckingDisplay final : public Display {
 public:
  CheckingDisplay(Clock& clock, ByteKeys& keys, std::string_view input)
      : clock_(clock), keys_(keys), input_(input) {}

  void present(const ScreenImage& screen, CursorShape cursor) override {
    keys_.noteWait();
    const int row = screen.row();
    const int column = screen.column();
    // Column 81: a character just went into column 80. An entry never waits there.
    const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
    const int lastColumn = entry ? Screen::kColumns : Screen::kColumns + 1;
    if (row < 1 || row > Screen::kRows || column < 1 || column > lastColumn) {
      fail("the screen cursor stands at row " + std::to_string(row) + " column " +
               std::to_string(column),
           input_);
    }
    const Nanoseconds now = clock_.now();
    if (now > lastPresent_ || cursor == CursorShape::Original) {
      checkNoStrayWord(cellsText(screen), input_, "the screen");
    }
    lastPresent_ = now;
  }
  void bell() override {}

 private:
  Clock& clock_;
  ByteKeys& keys_;
  std::string_view input_;
  Nanoseconds lastPresent_{0};
};

void checkFinite(const Handicapper& handicapper, std::string_view input) {
  const HorseAnswers& a = handicapper.answers();
  const FactorPoints& p = handicapper.points();
  for (const float value :
       {a.keyRaceClass, a.speedRating, a.todaysWeight, a.keyRaceWeight, a.finishPosition,
        a.fieldSize, a.daysSinceLastStart, p.jockeyPoints, p.weightPoints, p.workoutPoints,
        p.finishPoints, p.distancePoints, p.surfacePoints, p.layoffPoints, p.rating}) {
    if (!std::isfinite(value)) fail("the dialogue holds a value that is not finite", input);
  }
}

// The title waits for a key with a character; the unknown key (byte 0) and code 253
// give none. Input of nothing else ends the run at the title, before any answer.
bool passesTitle(std::string_view input) {
  return input.find_first_not_of(std::string_view("\0\xFD", 2)) != std::string_view::npos;
}

int runChecked(Console& console, Handicapper& handicapper, std::string_view input) {
  int status = -1;
  try {
    status = console.run([&handicapper] { handicapper.run(); });
  } catch (const std::exception& e) {
    fail(std::string("an exception escaped the run: ") + e.what(), input);
  } catch (...) {
    fail("something other than a stop was thrown out of the run", input);
  }
  if (status != kExitNormal && status != kExitFatal && status != kExitBreak) {
    fail("the run ended with status " + std::to_string(status), input);
  }
  checkFinite(handicapper, input);
  if (status == kExitNormal && passesTitle(input) && isYes(handicapper.continuationAnswer())) {
    fail("the run ended normally after a yes to another horse", input);
  }
  return status;
}

// The reports the dialogue can end with: the input running out at a text or a number
// answer, or a value too large at one of the three places the rules name.
bool isDialogueReport(std::string_view line) {
  for (const char* report : {"Input past end of file in module VESKAMOR at address 0002:0050",
                             "Input past end of file in module VESKAMOR at address 0002:0060",
                             "Overflow in module VESKAMOR at address 0001:0010",
                             "Overflow in module VESKAMOR at address 0001:0020",
                             "Overflow in module VESKAMOR at address 0001:0030"}) {
    if (line == report) return true;
  }
  return false;
}

struct Outcome {
  int status = -1;
  bool inputEnded = false;
  HorseAnswers answers;
  FactorPoints points;
  Text continuation;
};

Outcome streamRun(std::string_view input) {
  FakeClock fake;
  ByteKeys keys(input, input);
  WatchedClock clock(fake, keys);
  Transcript transcript(clock, keys, input);
  Console console({false, false, keys, clock, nullptr, &transcript});
  Handicapper handicapper(console);
  const int status = runChecked(console, handicapper, input);
  const std::string& out = transcript.text;

  checkNoStrayWord(out, input, "the transcript");
  if (status == kExitFatal) {
    // The report is the last line, on a line of its own.
    const std::size_t start =
        out.size() < 4 ? std::string::npos : out.rfind("\r\n", out.size() - 3);
    const std::string_view report =
        start == std::string::npos || !out.ends_with("\r\n")
            ? std::string_view()
            : std::string_view(out).substr(start + 2, out.size() - start - 4);
    if (!isDialogueReport(report)) {
      fail("the run stopped without a report the dialogue can make", input);
    }
    if (report.starts_with("Input past end of file") && !keys.ended()) {
      fail("the input ran out with keys left", input);
    }
  }
  if (status == kExitBreak && !out.ends_with("*Break*")) {
    fail("the break did not end the transcript with *Break*", input);
  }
  if (status == kExitNormal && passesTitle(input) && transcript.ratings == 0) {
    fail("the run ended normally before any rating", input);
  }
  return {status, keys.ended(), handicapper.answers(), handicapper.points(),
          handicapper.continuationAnswer()};
}

std::string rowCells(const Screen& screen, int row) {
  std::string cells;
  for (int column = 1; column <= Screen::kColumns; ++column) {
    cells += static_cast<char>(screen.cell(row, column).code);
  }
  return cells;
}

Outcome screenRun(std::string_view input) {
  FakeClock fake;
  ByteKeys keys(input, input);
  WatchedClock clock(fake, keys);
  CheckingDisplay display(clock, keys, input);
  Console console({false, true, keys, clock, &display, nullptr});
  Handicapper handicapper(console);
  const int status = runChecked(console, handicapper, input);
  const Screen& screen = *console.screen();

  // The end of the input at the title ends the run at once; the dialogue's own end
  // clears the screen.
  if (status == kExitNormal && passesTitle(input)) {
    for (int row = 1; row < Screen::kRows; ++row) {
      if (rowCells(screen, row) != std::string(Screen::kColumns, ' ')) {
        fail("the normal end left row " + std::to_string(row) + " on the screen", input);
      }
    }
  }
  if (status == kExitFatal) {
    // The report stands on a line of its own, the print position below it.
    const std::string line = screen.row() > 1 ? rowCells(screen, screen.row() - 1) : "";
    const std::size_t end = line.find(" at address ");
    const std::string report = end == std::string::npos ? "" : line.substr(0, end + 21);
    if (screen.column() != 1 || !isDialogueReport(report)) {
      fail("the run stopped without a report the dialogue can make on the screen", input);
    }
    if (report.starts_with("Input past end of file") && !keys.ended()) {
      fail("the input ran out with keys left", input);
    }
  }
  if (status == kExitBreak) {
    const int at = (screen.row() - 1) * Screen::kColumns + screen.column() - 1;
    std::string before;
    for (int i = at - 7; i < at; ++i) {
      before += i < 0 ? '\0'
                      : static_cast<char>(
                            screen.cell(i / Screen::kColumns + 1, i % Screen::kColumns + 1).code);
    }
    if (before != "*Break*") fail("the break did not end with *Break* before the cursor", input);
  }
  return {status, keys.ended(), handicapper.answers(), handicapper.points(),
          handicapper.continuationAnswer()};
}

bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool sameAnswers(const HorseAnswers& a, const HorseAnswers& b) {
  return a.horseName == b.horseName && same(a.keyRaceClass, b.keyRaceClass) &&
         same(a.speedRating, b.speedRating) && a.jockeyAnswer == b.jockeyAnswer &&
         same(a.todaysWeight, b.todaysWeight) && same(a.keyRaceWeight, b.keyRaceWeight) &&
         a.workoutAnswer == b.workoutAnswer && same(a.finishPosition, b.finishPosition) &&
         same(a.fieldSize, b.fieldSize) && a.sprintToSprintAnswer == b.sprintToSprintAnswer &&
         a.routeToRouteAnswer == b.routeToRouteAnswer &&
         a.sprintToRouteAnswer == b.sprintToRouteAnswer &&
         a.routeToSprintAnswer == b.routeToSprintAnswer && a.surfaceAnswer == b.surfaceAnswer &&
         a.layoffAnswer == b.layoffAnswer && same(a.daysSinceLastStart, b.daysSinceLastStart);
}

bool samePoints(const FactorPoints& a, const FactorPoints& b) {
  return same(a.jockeyPoints, b.jockeyPoints) && same(a.weightPoints, b.weightPoints) &&
         same(a.workoutPoints, b.workoutPoints) && same(a.finishPoints, b.finishPoints) &&
         same(a.distancePoints, b.distancePoints) && same(a.surfacePoints, b.surfacePoints) &&
         same(a.layoffPoints, b.layoffPoints) && same(a.rating, b.rating);
}

void run(std::string_view input) {
  const Outcome stream = streamRun(input);
  const Outcome screen = screenRun(input);
  if (stream.status != screen.status) {
    fail("the stream run ended with status " + std::to_string(stream.status) +
             ", the screen run with " + std::to_string(screen.status),
         input);
  }
  if (stream.inputEnded != screen.inputEnded) {
    fail("the stream and the screen run read different amounts of input", input);
  }
  if (!sameAnswers(stream.answers, screen.answers) || !samePoints(stream.points, screen.points) ||
      stream.continuation != screen.continuation) {
    fail("the stream and the screen run ended with different answers or points", input);
  }
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskamorlin::fuzz::run(veskamorlin::fuzz::asText(data, size));
  return 0;
}
