#include "ScreenTour.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "e2e/PtyProgram.h"
#include "support/VtermScreen.h"

namespace veskamorlin::screens {
namespace {

using test::PtyProgram;
using test::VtermScreen;

constexpr int kRows = 25;
constexpr int kColumns = 80;

const char* const kAnyKeyPrompt = "Press any key when you are ready to continue...";
const char* const kNamePrompt = "Name of Horse? ";
const char* const kClassPrompt = "Key Race class in $thousands? ";
const char* const kBreakReport = "Hit any key to return to system";
// Horse C: its distance answers are all "no" the first time round, so the loop asks again.
const char* const kHorseName = "C";
const char* const kHorseCToTheSecondDistancePass =
    "80\rn\rno\rN\r118\r118\ryes\r5\r9\rn\rn\rn\rn\rn\rn\rn\rY";
const char* const kHorseCToTheRating = "\rno\r\r20\r";

void require(const ::testing::AssertionResult& reached) {
  if (!reached) throw std::runtime_error(reached.message());
}

// An entry waiting for a key: the prompt (and what is typed so far) in place and the
// cursor right after it. The renderer moves and shows the cursor last, so this also
// means the whole screen has arrived.
void awaitEntry(PtyProgram& program, int row, int column, const std::string& shown) {
  require(program.waitForText(row, column, shown));
  // One cell per character: every byte of the UTF-8 but the continuation bytes.
  int cells = 0;
  for (const char byte : shown) cells += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  const int cursorColumn = column + cells;
  require(program.waitFor(
      [row, cursorColumn](const VtermScreen& screen) {
        return screen.cursorVisible() && screen.cursorRow() == row &&
               screen.cursorColumn() == cursorColumn;
      },
      "the cursor waiting after \"" + shown + "\""));
}

void awaitCursorHidden(PtyProgram& program) {
  require(program.waitFor([](const VtermScreen& screen) { return !screen.cursorVisible(); },
                          "the cursor hidden"));
}

void awaitTitle(PtyProgram& program) {
  // Until the prompt is there a key would meet the line discipline instead of the program.
  require(program.waitForText(23, 18, kAnyKeyPrompt));
  require(program.waitForText(5, 28, "V E S K A M O R L I N"));
  awaitCursorHidden(program);
}

void awaitNamePrompt(PtyProgram& program) {
  program.send(" ");
  require(program.waitForText(22, "Version"));
  awaitEntry(program, 5, 25, kNamePrompt);
}

std::vector<ScreenTour::Run> makeRuns() {
  const std::vector<ScreenTour::Stop> dialogue = {
      {"title", "The title screen, waiting for a key", awaitTitle},
      {"frame", "The frame, with the first question", awaitNamePrompt},
      {"redo", "A refused answer, asked again",
       [](PtyProgram& program) {
         program.send(std::string(kHorseName) + "\r");
         awaitEntry(program, 10, 25, kClassPrompt);
         program.send("12 kg\r");
         require(program.waitForText(12, 1, "Redo from start"));
         awaitEntry(program, 13, 1, kClassPrompt);
       }},
      {"distance", "The distance questions, asked a second time",
       [](PtyProgram& program) {
         program.send(std::string("12.5\r") + kHorseCToTheSecondDistancePass);
         require(program.waitForText(14, 12, "Come on, let's try again..."));
         awaitEntry(program, 19, 12, "Is Key Race to today's race route to sprint (y or n)? Y");
       }},
      {"result", "The rating, and the question of another horse",
       [](PtyProgram& program) {
         program.send(kHorseCToTheRating);
         require(program.waitForText(8, 17, std::string("VESKAMORLIN Rating for ") + kHorseName));
         // A key ends the pause after the name; it stays queued as the next answer.
         program.send("n");
         awaitEntry(program, 14, 8,
                    "Do you wish to handicap another horse at this time (y or n)? n");
       }},
  };
  const std::vector<ScreenTour::Stop> stopped = {
      {"break", "Stopped by Ctrl+C during an answer",
       [](PtyProgram& program) {
         awaitTitle(program);
         awaitNamePrompt(program);
         program.send("Dobbin\x03");  // Ctrl+C
         require(program.waitForText(5, 25, std::string(kNamePrompt) + "Dobbin*Break*"));
         require(program.waitForText(6, 1, kBreakReport));
         // The program hides the cursor last, once it waits for the key.
         awaitCursorHidden(program);
       }},
  };
  // The frame where no colour is wanted, as a monochrome adapter shows it.
  const std::vector<ScreenTour::Stop> monochrome = {
      {"frame-monochrome", "The frame with NO_COLOR set", awaitNamePrompt},
  };
  return {{dialogue, {}}, {stopped, {}}, {monochrome, {{"NO_COLOR", "1"}}}};
}

}  // namespace

const std::vector<ScreenTour::Run>& ScreenTour::runs() {
  static const std::vector<Run> all = makeRuns();
  return all;
}

std::vector<std::string> ScreenTour::screenNames() {
  std::vector<std::string> names;
  for (const Run& run : runs()) {
    for (const Stop& stop : run.stops) names.push_back(stop.name);
  }
  return names;
}

ScreenTour::ScreenTour(std::string programPath, std::filesystem::path folder)
    : programPath_(std::move(programPath)), folder_(std::move(folder)) {}

std::vector<std::filesystem::path> ScreenTour::take(const std::set<std::string>& wanted) const {
  const std::vector<std::string> known = screenNames();
  for (const std::string& name : wanted) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw std::invalid_argument("no screen called \"" + name + "\"");
    }
  }
  auto isWanted = [&wanted](const Stop& stop) {
    return wanted.empty() || wanted.count(stop.name) > 0;
  };
  std::filesystem::create_directories(folder_);
  std::vector<std::filesystem::path> written;
  for (const Run& run : runs()) {
    const auto last = std::find_if(run.stops.rbegin(), run.stops.rend(), isWanted);
    if (last == run.stops.rend()) continue;
    const auto end = last.base();
    PtyProgram::Options options;
    options.rows = kRows;
    options.columns = kColumns;
    for (const auto& [name, value] : run.environment) options.environment[name] = value;
    PtyProgram program(programPath_, options);
    for (auto stop = run.stops.begin(); stop != end; ++stop) {
      try {
        stop->reach(program);
      } catch (const std::runtime_error& failure) {
        throw std::runtime_error("screen \"" + stop->name + "\" not reached: " + failure.what());
      }
      if (!isWanted(*stop)) continue;
      SvgScreen svg = picture(program.screen());
      svg.setTitle("VESKAMORLIN: " + stop->description);
      const std::filesystem::path file = folder_ / (stop->name + ".svg");
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << svg.svg();
      out.close();
      if (!out) throw std::runtime_error("cannot write " + file.string());
      written.push_back(file);
    }
  }
  return written;
}

SvgScreen ScreenTour::picture(const VtermScreen& screen) {
  SvgScreen svg(screen.rows(), screen.columns());
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const VtermScreen::Cell cell = screen.cell(row, column);
      // Text in the terminal's own colour (a screen drawn without colours): bold shows
      // as the bright white of a monochrome adapter, the rest in its light grey.
      int foreground = cell.foreground;
      if (foreground == -1 && cell.character != U' ') foreground = cell.bold ? 15 : 7;
      svg.setCell(row, column, {cell.character, foreground, cell.background, cell.blink});
    }
  }
  SvgCursor cursor;
  cursor.row = screen.cursorRow();
  cursor.column = screen.cursorColumn();
  cursor.visible = screen.cursorVisible();
  cursor.blinking = screen.cursorBlinking();
  switch (screen.cursorShape()) {
    case VtermScreen::CursorShape::Block:
      cursor.shape = SvgCursorShape::Block;
      break;
    case VtermScreen::CursorShape::Underline:
      cursor.shape = SvgCursorShape::Underline;
      break;
    case VtermScreen::CursorShape::Bar:
      cursor.shape = SvgCursorShape::Bar;
      break;
  }
  svg.setCursor(cursor);
  return svg;
}

}  // namespace veskamorlin::screens
