/*
 * Plays a fixed dialogue through the console and the handicapper on fake devices, then labels each
 * flush by what brought it about. All keys are queued with their times before the program starts;
 * while it runs, the display keeps the recorded frame, the number of keys taken and a copy of the
 * screen, all under one index per flush. Labelling comes afterwards, since it needs the last key
 * taken and the screen before.
 */
#include "ScriptedRun.h"

#include <stdexcept>

#include "console/Console.h"
#include "handicap/Handicapper.h"
#include "support/FakeDevices.h"

namespace veskamorlin::bench {
namespace {

using test::FakeClock;
using test::RecordingDisplay;
using test::ScriptedKeys;

// Keys of one answer a tenth of a second apart; answers ten seconds apart, longer than
// the result's two pauses, which a key press would cut short.
constexpr Nanoseconds kKeyGap = std::chrono::milliseconds(100);
constexpr Nanoseconds kLineGap = std::chrono::seconds(10);

// Records through the RecordingDisplay and notes how many keys had been taken by each
// flush: the last key taken is what the flush shows the effect of. Keeps the console's
// whole screen of each flush too, window and colour included, for benchmarks that go on
// printing from one.
class KeyCountingDisplay final : public Display {
 public:
  // total has to be the number of keys queued, as the count taken is worked out from it: with 100
  // queued and 99 left, one key, the title's, has been taken.
  KeyCountingDisplay(RecordingDisplay& recording, ScriptedKeys& keys, std::size_t total)
      : recording_(recording), keys_(keys), total_(total) {}
  void present(const ScreenImage& image, CursorShape cursor) override {
    recording_.present(image, cursor);
    keysTaken.push_back(total_ - keys_.keysLeft());
    if (source) screens.push_back(*source);
  }
  void bell() override { recording_.bell(); }

  std::vector<std::size_t> keysTaken;
  // Null until the console exists, because the console is built with a pointer to this display. A
  // flush while it is null adds to keysTaken but not to screens, and their indexes would part.
  const Screen* source = nullptr;
  std::vector<Screen> screens;

 private:
  RecordingDisplay& recording_;
  ScriptedKeys& keys_;
  std::size_t total_;
};

bool isBlankCell(const ScreenCell& cell) {
  return cell.code == ' ' || cell.code == 0 || cell.code == 255;
}

bool sameRow(const Screen& a, int rowA, const Screen& b, int rowB) {
  for (int column = 1; column <= Screen::kColumns; ++column) {
    if (!(a.cell(rowA, column) == b.cell(rowB, column))) return false;
  }
  return true;
}

bool rowHasText(const Screen& screen, int row) {
  for (int column = 1; column <= Screen::kColumns; ++column) {
    if (!isBlankCell(screen.cell(row, column))) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& scriptedLines() {
  static const std::vector<std::string> kLines = [] {
    // Horse A, its Key Race class refused five times ("x") so that the refusals fill the
    // window and then scroll it; its continuation answer is yes, and horse C follows.
    std::vector<std::string> lines = {"A",   "x", "x", "x", "x", "x", "25", "88", "y", "114",
                                      "118", "y", "2", "8", "n", "y", "n",  "n",  "y"};
    const std::vector<std::string> horseC = {"C",   "12.5", "80", "n",  "no", "N",  "118", "118",
                                             "yes", "5",    "9",  "n",  "n",  "n",  "n",   "n",
                                             "n",   "n",    "Y",  "no", "",   "20", "n"};
    lines.insert(lines.end(), horseC.begin(), horseC.end());
    return lines;
  }();
  return kLines;
}

std::string rowCodes(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= Screen::kColumns; ++column) {
    text += static_cast<char>(screen.cell(row, column).code);
  }
  return text;
}

bool screenShows(const Screen& screen, const std::string& text) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (rowCodes(screen, row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Tries each distance from the smallest and returns the first at which all compared rows match.
// With a window from row 5 to 20, distances 1 to 15 are tried; at 3, rows 5 to 17 of after are
// held against rows 8 to 20 of before, and the rows that came in at the bottom are not looked at.
// Windows that differ give 0.
int windowScrollBetween(const Screen& before, const Screen& after) {
  const TextWindow window = after.textWindow();
  if (!(window == before.textWindow())) return 0;
  for (int rows = 1; rows < window.bottom - window.top + 1; ++rows) {
    bool moved = true;
    bool anyText = false;
    for (int row = window.top; row + rows <= window.bottom && moved; ++row) {
      moved = sameRow(after, row, before, row + rows);
      anyText = anyText || rowHasText(after, row);
    }
    // Blank rows match blank rows at any distance: only text that moved counts.
    if (moved && anyText) return rows;
  }
  return 0;
}

std::string stepKindName(StepKind kind, int scrollRows) {
  switch (kind) {
    case StepKind::Title:
      return "title (start + first render)";
    case StepKind::Frame:
      return "frame with the first question";
    case StepKind::Question:
      return "question (Enter, same screen)";
    case StepKind::NewScreen:
      return "question (Enter, new screen)";
    case StepKind::TypedCharacter:
      return "typed character";
    case StepKind::Refusal:
      return "refusal (Enter, no scroll)";
    case StepKind::WindowScroll: {
      static const char* const kCounts[] = {"zero", "one", "two", "three", "four", "five"};
      const std::string count =
          scrollRows >= 0 && scrollRows <= 5 ? kCounts[scrollRows] : std::to_string(scrollRows);
      return count + "-row window scroll (Enter)";
    }
    case StepKind::Result:
      return "result (two pauses + question)";
    case StepKind::Exit:
      return "exit (final render + finish)";
  }
  return "?";
}

ScriptedRun recordScriptedRun() {
  FakeClock clock;
  ScriptedKeys keys(clock);
  Nanoseconds at = std::chrono::seconds(1);
  // Holds the keys in the order they are queued, so that typed[n - 1] is the last key when n have
  // been taken; each call of keys.type needs its match here.
  std::string typed = " ";
  keys.type(" ", at);
  at += std::chrono::seconds(1);
  for (const std::string& line : scriptedLines()) {
    Nanoseconds key = at;
    for (char c : line) {
      keys.type(std::string(1, c), key);
      typed += c;
      key += kKeyGap;
    }
    keys.type("\r", key);
    typed += '\r';
    at += kLineGap;
  }

  RecordingDisplay recording;
  KeyCountingDisplay display(recording, keys, typed.size());
  Console console({true, true, keys, clock, &display, nullptr});
  display.source = console.screen();
  Handicapper handicapper(console);
  ScriptedRun run;
  run.keys = typed.size();
  run.exitStatus = console.run([&handicapper] { handicapper.run(); });
  if (keys.keysLeft() != 0) throw std::logic_error("the scripted run left keys untyped");

  const auto& frames = recording.frames;
  int instance = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Screen& screen = display.screens.at(i);
    const std::size_t taken = display.keysTaken[i];
    const char cause = taken > 0 ? typed[taken - 1] : '\0';
    const bool sameCause = i > 0 && display.keysTaken[i - 1] == taken;
    StepKind kind = StepKind::TypedCharacter;
    int scrollRows = 0;
    // The order of the tests matters: the exit and the result can follow an Enter too, and would
    // pass for questions or scrolls if the plain Enter case came first.
    if (i == 0) {
      kind = StepKind::Title;
    } else if (frames[i].cursor == CursorShape::Original) {
      kind = StepKind::Exit;
    } else if (taken == 1) {
      kind = StepKind::Frame;
    } else if (cause == '\r' && screenShows(screen, "VESKAMORLIN Rating for")) {
      kind = StepKind::Result;
    } else if (cause == '\r') {
      const Screen& before = display.screens.at(i - 1);
      scrollRows = windowScrollBetween(before, screen);
      if (scrollRows > 0) {
        kind = StepKind::WindowScroll;
      } else if (screen.row() > 1 &&
                 rowCodes(screen, screen.row() - 1).find("Redo from start") != std::string::npos) {
        kind = StepKind::Refusal;
      } else {
        kind = StepKind::Question;
        // The rows above the old cursor stay as they were when the next question is printed below
        // the answer; one changed row is enough for a new screen. The old cursor's own row is not
        // compared.
        for (int row = screen.textWindow().top; row < before.row(); ++row) {
          if (!sameRow(before, row, screen, row)) kind = StepKind::NewScreen;
        }
      }
    }
    // A new number, unless no key was taken since the flush before and the kind is the same: the
    // three flushes of a result follow one Enter and share a number, while two typed characters
    // get two.
    if (!(sameCause && !run.steps.empty() && run.steps.back().kind == kind)) ++instance;
    run.steps.push_back({screen, frames[i].cursor, kind, scrollRows, instance});
  }
  return run;
}

}  // namespace veskamorlin::bench
