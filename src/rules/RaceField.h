#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/HorseRecords.h"
#include "rules/RaceCard.h"

namespace veskamorlin::card {

// A horse of a card rated: its seven points and its rating, by the rules as the dialogue
// applies them and in its order. Where a value overflows, what the report would say of it
// ("Overflow in the rating").
std::optional<std::string> rate(Horse& horse);

// One rated horse of the field: where its row is, its race, and what the table shows of
// it.
struct RatedHorse {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::size_t nameWidth = 0;  // the cells its name takes on a terminal
  std::uint32_t race = 0;     // its race's place among the field's races
  float keyRaceClass = 0;
  float speedRating = 0;
  FactorPoints points;
};

// A card's horses rated and ranked: race by race in the order the races first appear in
// the file, and in each race by rating, highest first (ties keep the file's order). It
// reads its rows again from the card's text, which must outlive it.
struct Field {
  std::vector<RatedHorse> ranked;
  std::vector<std::string> races;  // their names, where the card has a race column
  std::size_t problemCount = 0;    // how many were handed on, warnings aside
  std::size_t warningCount = 0;
  std::size_t rowsSeen = 0;  // the horses' rows gone through, those left out included
  // Where memory ran out: the rating stopped after rowsSeen rows, and nothing is ranked.
  bool outOfMemory = false;
  RowReader rows{""};
};
// Every problem of the rows left out is handed to `problem` as it is found, in the file's
// order, the card's own (line 0) last: the memory is the rated horses', whatever the
// number of bad rows. `delimiter`: the fields' separator, where the header row is not to
// tell it.
Field rateField(std::string_view cardText, const ProblemWriter& problem,
                std::optional<char> delimiter = std::nullopt);

// The same with every problem kept beside the field, for a card known to be small.
struct GatheredField : Field {
  std::vector<Problem> problems;
};
GatheredField rateField(std::string_view cardText, std::optional<char> delimiter = std::nullopt);

// A number as the console prints it, without the sign's blank and the trailing blank.
std::string numberText(float value);

// TableInAscii: the table for a terminal whose character set is not UTF-8, where a byte
// of a UTF-8 character may be taken for a C1 control: each name with every byte beyond
// ASCII spelt out, and the columns as wide as that shows.
enum class Format { Table, TableInAscii, Csv, Json };

// The table's width where the terminal is not known to be wider: the screen's.
constexpr std::size_t kTableWidth = 80;

// The ranked field: a table for a terminal, at most `tableWidth` cells wide but for a
// field of very wide numbers (each race under its name; rank, name, class, speed, the
// seven points, the rating), or the card's columns and then the points and the rating as
// CSV (with the card's separator) or as JSON. Every number in the console's own number
// format. Made in pieces, so that a large field is never held whole; a writer that
// answers false wants no more, and the rest is not made.
using FieldWriter = std::function<bool(std::string_view)>;
void writeField(const Field& field, Format format, const FieldWriter& write,
                std::size_t tableWidth = kTableWidth);
std::string formatField(const Field& field, Format format, std::size_t tableWidth = kTableWidth);

}  // namespace veskamorlin::card
