#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/Devices.h"
#include "console/Screen.h"

namespace veskamorlin::bench {

// What brought a screen state about, so that the byte counts can be told apart.
enum class StepKind {
  Title,           // the first flush of the run: the whole title
  Frame,           // the frame with the first question, after the title's key
  Question,        // Enter: the next question below the answer
  NewScreen,       // Enter: the window cleared and the next screen's question
  TypedCharacter,  // one character typed into an answer
  Refusal,         // Enter refused: "Redo from start" without a scroll
  WindowScroll,    // Enter: the text window scrolled by scrollRows rows
  Result,          // the rating's two pauses and the question after them
  Exit,            // the final clear
};

struct Step {
  Screen screen;
  CursorShape cursor;
  StepKind kind;
  int scrollRows;  // WindowScroll only
  // Steps of one kind that belong together (the result's three flushes) share it.
  int instance;
};

// The whole dialogue of the worked horses A and C, typed key by key, each key a while
// after the one before, so that the program flushes once before every key, as it does
// for a typist. Horse A's Key Race class is refused five times first, so that the
// window fills and then scrolls; horse C goes round the distance questions twice.
struct ScriptedRun {
  std::vector<Step> steps;
  std::size_t keys = 0;
  int exitStatus = -1;
};

// Runs the dialogue on the fake devices and records every flush.
ScriptedRun recordScriptedRun();

// The answer lines of the run, in order, each ended by Enter; the title's key (a blank)
// comes before them.
const std::vector<std::string>& scriptedLines();

std::string stepKindName(StepKind kind, int scrollRows);

// The rows of the window that moved up between two states, 0 when none did.
int windowScrollBetween(const Screen& before, const Screen& after);

// The text of a row, one byte per cell (the cell codes), for looking for a phrase.
std::string rowCodes(const Screen& screen, int row);
bool screenShows(const Screen& screen, const std::string& text);

}  // namespace veskamorlin::bench
