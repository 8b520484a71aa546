#pragma once

#include <array>
#include <cstddef>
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

// One rated horse of the field: where its row is, and its points and rating.
struct RatedHorse {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::size_t nameWidth = 0;  // the name's characters, for the table
  FactorPoints points;
};

// A card's horses rated and ranked by rating, highest first (ties keep the file's
// order). It reads its rows again from the card's text, which must outlive it.
struct Field {
  std::vector<RatedHorse> ranked;
  std::size_t problemCount = 0;  // how many were handed on
  std::size_t rowsSeen = 0;      // the horses' rows gone through, those left out included
  // Where memory ran out: the rating stopped after rowsSeen rows, and nothing is ranked.
  bool outOfMemory = false;
  RowReader rows{""};
};
// Every problem of the rows left out is handed to `problem` as it is found, in the file's
// order, the card's own (line 0) last: the memory is the rated horses', whatever the
// number of bad rows.
Field rateField(std::string_view cardText, const ProblemWriter& problem);

// The same with every problem kept beside the field, for a card known to be small.
struct GatheredField : Field {
  std::vector<Problem> problems;
};
GatheredField rateField(std::string_view cardText);

// A number as the console prints it, without the sign's blank and the trailing blank.
std::string numberText(float value);

// TableInAscii: the table for a terminal whose character set is not UTF-8, where a byte
// of a UTF-8 character may be taken for a C1 control: each name with every byte beyond
// ASCII spelt out, and the columns as wide as that shows.
enum class Format { Table, TableInAscii, Csv, Json };

// The ranked field: a table for a terminal (rank, name, the seven points, the rating),
// or the input columns and then the points and the rating as CSV or as JSON. Every number
// in the console's own number format.
// The same in pieces, as they are made, so that a large field is never held whole; a
// writer that answers false wants no more, and the rest is not made.
using FieldWriter = std::function<bool(std::string_view)>;
void writeField(const Field& field, Format format, const FieldWriter& write);
std::string formatField(const Field& field, Format format);

}  // namespace veskamorlin::card
