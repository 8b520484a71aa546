#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rules/RaceField.h"

namespace veskamorlin {

// What rating a race card came to besides the ranking and the messages: the exit status
// (0 when every row was rated, 1 when any was refused or memory ran out), the horses'
// rows gone through, and whether memory ran out before the end.
struct CardRun {
  int exitStatus = 0;
  std::size_t rows = 0;
  bool outOfMemory = false;
  // Why the card could not be read on, where it could not (an error of the disk).
  std::optional<std::string> readError{};
};

// How the ranking is to look: its format, the table's width, and the fields' separator
// where the header row is not to tell it.
struct CardLook {
  card::Format format = card::Format::Table;
  std::size_t tableWidth = card::kTableWidth;
  std::optional<char> delimiter{};
};

// The card's text under its file's name as messages show it. A line for every problem
// goes to `messages` as it is found ("card.csv:4: bullet: "yes" is not y or n"), then the
// ranked field to `output` in pieces, where any horse was rated; an `output` that wants
// no more is given no more. Memory that runs out ends the rating with nothing more
// written, never the program. Warnings are told as problems are, and leave the status 0.
CardRun rateCard(std::string_view fileName, card::CardSource& card, const CardLook& look,
                 const card::FieldWriter& output, const card::FieldWriter& messages);
// The same for a card in memory.
CardRun rateCard(std::string_view fileName, std::string_view text, const CardLook& look,
                 const card::FieldWriter& output, const card::FieldWriter& messages);

// What the message says where memory ran out after `rows` rows of a card.
std::string outOfMemoryText(std::size_t rows);

// The page rates a card of up to this many bytes: the whole ranking and every problem
// become one text for a person to read, which a larger card would make too large for a
// page to hold or show.
constexpr std::size_t kLargestPageCard = 16'000'000;
// Why the page does not rate a card of `bytes` bytes, where it does not.
std::optional<std::string> pageCardRefusal(double bytes);
// A card rated for the page under the name "the card": the ranked table, then a line for
// every problem; or one line that says why it was not rated.
std::string rateCardText(std::string_view text);

// A file's name as messages show it: standard input by that name, and nothing in it that
// could act on the terminal.
std::string shownFileName(std::string_view path);

}  // namespace veskamorlin
