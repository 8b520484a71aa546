#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/CardSource.h"
#include "rules/HorseRecords.h"
#include "rules/RaceCard.h"

namespace veskamorlin::card {

// A horse of a card rated: its seven points and its rating, by the rules as the dialogue
// applies them and in its order. Where a value overflows, what the report would say of it
// ("Overflow in the rating").
std::optional<std::string> rate(Horse& horse);

// One rated horse of the field, in as little as the ranking needs: where its row is, its
// race, its rating. What else the output shows of it is read again from its row.
struct RatedHorse {
  std::uint64_t offset = 0;
  std::uint32_t line = 0;  // its line in the card; the largest there is for any beyond it
  std::uint32_t race = 0;  // its race's place among the field's races
  float rating = 0;
};

// How wide the table's columns must be for the field's horses: their names in terminal
// cells and spelt out in ASCII, and the texts of their numbers (class, speed, the seven
// points, the rating).
struct TableWidths {
  static constexpr std::size_t kNumbers = 10;
  std::size_t nameCells = 0;
  std::size_t nameInAscii = 0;
  std::array<std::size_t, kNumbers> numbers{};
};

// A card's horses rated and ranked: race by race in the order the races first appear in
// the file, and in each race by rating, highest first (ties keep the file's order). It
// reads its rows again from the card's source, which must outlive it.
struct Field {
  std::vector<RatedHorse> ranked;
  std::vector<std::string> races;  // their names, where the card has a race column
  TableWidths widths;
  std::size_t problemCount = 0;  // how many were handed on, warnings aside
  std::size_t warningCount = 0;
  std::size_t rowsSeen = 0;  // the horses' rows gone through, those left out included
  // Where memory ran out: the rating stopped after rowsSeen rows, and nothing is ranked.
  bool outOfMemory = false;
  std::unique_ptr<CardSource> ownSource;  // where the field was made from a text
  RowReader rows;

  // A ranked horse read and rated again: its answers and all its points.
  Horse horseAt(const RatedHorse& rated) const;
};
// Every problem of the rows left out is handed to `problem` as it is found, in the file's
// order, the card's own (line 0) last: the memory is the rated horses', whatever the
// number of bad rows. `delimiter`: the fields' separator, where the header row is not to
// tell it.
Field rateField(CardSource& source, const ProblemWriter& problem,
                std::optional<char> delimiter = std::nullopt);
// The same for a card in memory, which must outlive the field (its rows are read again
// from it): a temporary text is refused.
Field rateField(std::string_view cardText, const ProblemWriter& problem,
                std::optional<char> delimiter = std::nullopt);
Field rateField(std::string&& cardText, const ProblemWriter& problem,
                std::optional<char> delimiter = std::nullopt) = delete;

// The same with every problem kept beside the field, for a card known to be small.
struct GatheredField : Field {
  std::vector<Problem> problems;
};
GatheredField rateField(std::string_view cardText, std::optional<char> delimiter = std::nullopt);
GatheredField rateField(std::string&& cardText,
                        std::optional<char> delimiter = std::nullopt) = delete;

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
