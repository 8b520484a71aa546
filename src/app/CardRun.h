#pragma once

#include <string>
#include <string_view>

#include "handicap/RaceField.h"

namespace veskamorlin {

// What rating a race card comes to besides the ranked field: a line for standard error
// for every problem ("card.csv:4: bullet: "yes" is not y or n"), and the exit status: 0
// when every row was rated, 1 when any was refused.
struct CardRun {
  std::string errors;
  int exitStatus = 0;
};

// The card's text under its file's name as messages show it; the ranked field goes to
// `output` in pieces, where any horse was rated.
CardRun rateCard(std::string_view fileName, std::string_view text, card::Format format,
                 const card::FieldWriter& output);

// A file's name as messages show it: standard input by that name, and nothing in it that
// could act on the terminal.
std::string shownFileName(std::string_view path);

}  // namespace veskamorlin
