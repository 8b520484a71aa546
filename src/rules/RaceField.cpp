#include "rules/RaceField.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <utility>

#include "cp437/CellWidth.h"
#include "cp437/ShownText.h"
#include "numbers/NumberFormat.h"
#include "numbers/RunError.h"
#include "rules/Rules.h"

namespace veskamorlin::card {
namespace {

// The points after the card's columns in CSV and JSON, by the names of kPointsColumnNames.
constexpr float FactorPoints::*kPointsMembers[] = {
    &FactorPoints::jockeyPoints, &FactorPoints::weightPoints,   &FactorPoints::workoutPoints,
    &FactorPoints::finishPoints, &FactorPoints::distancePoints, &FactorPoints::surfacePoints,
    &FactorPoints::layoffPoints, &FactorPoints::rating,
};
static_assert(std::size(kPointsMembers) == kPointsColumnNames.size());

// The table's numbers after the name: what the rating is the sum of. The heads are short,
// so that a name of a race card's usual length fits in the 80 columns beside them.
struct TableColumn {
  std::string_view head;
  float (*value)(const RatedHorse&);
};
constexpr TableColumn kTableColumns[] = {
    {"Class", [](const RatedHorse& h) { return h.keyRaceClass; }},
    {"Speed", [](const RatedHorse& h) { return h.speedRating; }},
    {"Jock", [](const RatedHorse& h) { return h.points.jockeyPoints; }},
    {"Wt", [](const RatedHorse& h) { return h.points.weightPoints; }},
    {"Work", [](const RatedHorse& h) { return h.points.workoutPoints; }},
    {"Fin", [](const RatedHorse& h) { return h.points.finishPoints; }},
    {"Dist", [](const RatedHorse& h) { return h.points.distancePoints; }},
    {"Surf", [](const RatedHorse& h) { return h.points.surfacePoints; }},
    {"Lay", [](const RatedHorse& h) { return h.points.layoffPoints; }},
    {"Rating", [](const RatedHorse& h) { return h.points.rating; }},
};
constexpr std::string_view kRankHead = "Rank";
constexpr std::string_view kNameHead = "Horse";

// The same digits as a JSON number, which wants a digit before the point.
std::string jsonNumber(float value) {
  std::string text = numberText(value);
  const std::size_t point = text.find('.');
  if (point == 0 || (point == 1 && text[0] == '-')) text.insert(point, "0");
  return text;
}

// The output as it grows, handed on in pieces so that a large field is never held whole.
class Output {
 public:
  explicit Output(const FieldWriter& write) : write_(write) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  std::string& text() { return text_; }
  // At the end of a line: hands on what has gathered once it is large enough. False once
  // the writer wants no more.
  bool lineDone() {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    if (text_.size() >= kPiece) flush();
    return wanted_;
  }
  void flush() {
    if (wanted_ && !text_.empty()) wanted_ = write_(text_);
    text_.clear();
  }

 private:
  const FieldWriter& write_;
  std::string text_;
  bool wanted_ = true;
};

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

const std::string& nameOf(const Row& row) {
  return row.fields[static_cast<std::size_t>(Column::Name)];
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  if (width > text.size()) out.append(width - text.size(), ' ');
  out.append(text);
}

// A text of `cells` cells on the terminal in a column of `width`: padded with blanks, or
// cut with a mark where it is wider. In ASCII every byte is a cell.
void appendInCells(std::string& out, std::string_view text, std::size_t cells, std::size_t width,
                   bool inAscii) {
  if (cells <= width) {
    out.append(text);
    out.append(width - cells, ' ');
    return;
  }
  const std::string_view mark = inAscii ? "..." : "\u2026";
  const std::size_t markCells = inAscii ? 3 : 1;
  const std::size_t room = width > markCells ? width - markCells : 0;
  std::size_t kept = inAscii ? room : cutToCells(text, room);
  // Spelt out, a byte is four characters ("\xC3"): none is cut in two.
  if (inAscii) {
    const std::size_t escape = text.rfind("\\x", kept > 0 ? kept - 1 : 0);
    if (escape != std::string_view::npos && escape + 4 > kept) kept = escape;
  }
  const std::size_t keptCells = inAscii ? kept : cellWidth(text.substr(0, kept));
  out.append(text.substr(0, kept));
  out.append(mark);
  // A wide character that would have straddled the cut leaves a cell.
  out.append(room - keptCells, ' ');
}

// The table's measures: every column as wide as its widest text, the name's as wide as
// the rest of the width leaves, between its head's and the longest name's.
struct TableLayout {
  std::size_t rank = kRankHead.size();
  std::size_t name = kNameHead.size();
  std::array<std::size_t, std::size(kTableColumns)> numbers{};
};

TableLayout layOut(const Field& field, bool inAscii, std::size_t width) {
  TableLayout layout;
  layout.rank = std::max(layout.rank, std::to_string(field.ranked.size()).size());
  std::size_t longestName = layout.name;
  Row row;
  for (const RatedHorse& rated : field.ranked) {
    if (inAscii) {
      field.rows.readRowAt(rated.offset, rated.line, row);
      longestName = std::max(longestName, shownInAscii(nameOf(row)).size());
    } else {
      longestName = std::max(longestName, rated.nameWidth);
    }
  }
  // The numbers' texts twice, for the widths and for the rows: cheaper than keeping ten
  // texts a horse.
  std::size_t others = layout.rank + 2 + 2;
  for (std::size_t i = 0; i < std::size(kTableColumns); ++i) {
    std::size_t columnWidth = kTableColumns[i].head.size();
    for (const RatedHorse& rated : field.ranked) {
      columnWidth = std::max(columnWidth, numberText(kTableColumns[i].value(rated)).size());
    }
    layout.numbers[i] = columnWidth;
    others += columnWidth + (i > 0 ? 1 : 0);
  }
  const std::size_t room = width > others ? width - others : 0;
  layout.name = std::max(layout.name, std::min(longestName, room));
  return layout;
}

void endLine(std::string& out, std::size_t lineStart) {
  while (out.size() > lineStart && out.back() == ' ') out.pop_back();
  out += '\n';
}

void appendHeads(std::string& out, const TableLayout& layout) {
  const std::size_t lineStart = out.size();
  appendRight(out, kRankHead, layout.rank);
  out += "  ";
  appendInCells(out, kNameHead, kNameHead.size(), layout.name, true);
  out += ' ';
  for (std::size_t i = 0; i < std::size(kTableColumns); ++i) {
    out += ' ';
    appendRight(out, kTableColumns[i].head, layout.numbers[i]);
  }
  endLine(out, lineStart);
}

void table(const Field& field, bool inAscii, std::size_t width, Output& output) {
  const TableLayout layout = layOut(field, inAscii, width);
  std::string& out = output.text();
  Row row;
  std::size_t rank = 0;
  for (std::size_t at = 0; at < field.ranked.size(); ++at) {
    const RatedHorse& rated = field.ranked[at];
    if (at == 0 || rated.race != field.ranked[at - 1].race) {
      if (!field.races.empty()) {
        if (at > 0) out += '\n';
        const std::string heading =
            "Race " + (inAscii ? shownInAscii(field.races[rated.race]) : field.races[rated.race]);
        const std::size_t lineStart = out.size();
        appendInCells(out, heading, inAscii ? heading.size() : cellWidth(heading), width, inAscii);
        endLine(out, lineStart);
      }
      appendHeads(out, layout);
      rank = 0;
    }
    field.rows.readRowAt(rated.offset, rated.line, row);
    const std::size_t lineStart = out.size();
    appendRight(out, std::to_string(++rank), layout.rank);
    out += "  ";
    if (inAscii) {
      const std::string name = shownInAscii(nameOf(row));
      appendInCells(out, name, name.size(), layout.name, true);
    } else {
      appendInCells(out, nameOf(row), rated.nameWidth, layout.name, false);
    }
    out += ' ';
    for (std::size_t i = 0; i < std::size(kTableColumns); ++i) {
      out += ' ';
      appendRight(out, numberText(kTableColumns[i].value(rated)), layout.numbers[i]);
    }
    endLine(out, lineStart);
    if (!output.lineDone()) return;
  }
}

// The card's columns that go on to CSV and JSON, by their places in the file, and their
// names: a rated column's own, any other's as the header has it.
std::vector<std::size_t> passedOnPlaces(const RowReader& rows) {
  std::vector<std::size_t> places;
  for (std::size_t place = 0; place < rows.columns().size(); ++place) {
    if (rows.passedOn(place)) places.push_back(place);
  }
  return places;
}

std::string_view outputName(const CardColumn& column) {
  return column.use == CardColumn::Use::Rated
             ? kColumnNames[static_cast<std::size_t>(column.column)]
             : std::string_view(column.header);
}

std::string_view fieldAt(const Record& record, std::size_t place) {
  return place < record.count ? std::string_view(record.fields[place]) : std::string_view();
}

void csv(const Field& field, Output& output) {
  const char delimiter = field.rows.form().delimiter;
  const std::vector<std::size_t> places = passedOnPlaces(field.rows);
  const std::vector<CardColumn>& columns = field.rows.columns();
  std::string& out = output.text();
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) out += delimiter;
    out += csvField(outputName(columns[places[i]]), delimiter);
  }
  for (const std::string_view name : kPointsColumnNames) (out += delimiter) += name;
  out += "\r\n";
  for (const RatedHorse& rated : field.ranked) {
    const Record& record = field.rows.recordAt(rated.offset);
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (i > 0) out += delimiter;
      out += csvField(fieldAt(record, places[i]), delimiter);
    }
    for (const auto member : kPointsMembers) (out += delimiter) += numberText(rated.points.*member);
    out += "\r\n";
    if (!output.lineDone()) return;
  }
}

void json(const Field& field, Output& output) {
  const std::vector<std::size_t> places = passedOnPlaces(field.rows);
  const std::vector<CardColumn>& columns = field.rows.columns();
  std::string& out = output.text();
  out += '[';
  std::size_t rank = 0;
  for (std::size_t at = 0; at < field.ranked.size(); ++at) {
    const RatedHorse& rated = field.ranked[at];
    rank = at > 0 && rated.race == field.ranked[at - 1].race ? rank + 1 : 1;
    const Record& record = field.rows.recordAt(rated.offset);
    out += at == 0 ? "\n  {\"rank\": " : ",\n  {\"rank\": ";
    (out += std::to_string(rank)) += ", \"line\": ";
    out += std::to_string(rated.line);
    for (const std::size_t place : places) {
      out += ", ";
      appendJsonString(out, outputName(columns[place]));
      out += ": ";
      appendJsonString(out, fieldAt(record, place));
    }
    for (std::size_t i = 0; i < kPointsColumnNames.size(); ++i) {
      out += ", ";
      appendJsonString(out, kPointsColumnNames[i]);
      (out += ": ") += jsonNumber(rated.points.*kPointsMembers[i]);
    }
    out += '}';
    if (!output.lineDone()) return;
  }
  out += field.ranked.empty() ? "]\n" : "\n]\n";
}

}  // namespace

std::string numberText(float value) {
  // Whole numbers of up to seven digits show as their digits: most points and ratings are
  // such, and the number format's general path is the slow part of a large card.
  constexpr float kSevenDigits = 9999999;
  // In range before the cast: a float beyond int's range has no int to be cast to.
  if (value <= kSevenDigits && value >= -kSevenDigits) {
    const auto whole = static_cast<std::int32_t>(value);
    if (static_cast<float>(whole) == value) return std::to_string(whole);
  }
  std::string text = formatNumber(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<std::string> rate(Horse& horse) {
  const std::optional<ScoringStop> stop = scoreHorse(horse.answers, horse.jockey, horse.points);
  if (!stop) return std::nullopt;
  return std::string(errorText(stop->code)) + " in " + std::string(stop->step);
}

Field rateField(std::string_view cardText, const ProblemWriter& problem,
                std::optional<char> delimiter) {
  Field field;
  field.rows = RowReader(cardText, delimiter);
  const ProblemWriter counted = [&field, &problem](const Problem& found) {
    ++(found.warning ? field.warningCount : field.problemCount);
    problem(found);
  };
  try {
    std::unordered_map<std::string, std::uint32_t> races;
    for (Row row; field.rows.next(row, counted);) {
      field.rowsSeen = field.rows.rowsSeen();
      HorseReading reading = readHorse(row, field.rows.form());
      for (const Problem& found : reading.problems) counted(found);
      if (!reading.horse) continue;
      if (const std::optional<std::string> overflow = rate(*reading.horse)) {
        counted({row.line, *overflow});
        continue;
      }
      const Horse& horse = *reading.horse;
      std::uint32_t race = 0;
      if (field.rows.form().races) {
        const auto [known, added] =
            races.try_emplace(horse.race, static_cast<std::uint32_t>(field.races.size()));
        if (added) field.races.push_back(horse.race);
        race = known->second;
      }
      field.ranked.push_back({row.line, row.offset, cellWidth(nameOf(row)), race,
                              horse.answers.keyRaceClass, horse.answers.speedRating, horse.points});
    }
    field.rowsSeen = field.rows.rowsSeen();
    std::stable_sort(
        field.ranked.begin(), field.ranked.end(), [](const RatedHorse& a, const RatedHorse& b) {
          return a.race != b.race ? a.race < b.race : a.points.rating > b.points.rating;
        });
  } catch (const std::bad_alloc&) {
    // What was ranked goes at once, so that the failure can be told.
    std::vector<RatedHorse>().swap(field.ranked);
    std::vector<std::string>().swap(field.races);
    field.rowsSeen = field.rows.rowsSeen();
    field.outOfMemory = true;
  }
  return field;
}

GatheredField rateField(std::string_view cardText, std::optional<char> delimiter) {
  GatheredField gathered;
  static_cast<Field&>(gathered) = rateField(
      cardText, [&gathered](const Problem& problem) { gathered.problems.push_back(problem); },
      delimiter);
  return gathered;
}

void writeField(const Field& field, Format format, const FieldWriter& write,
                std::size_t tableWidth) {
  Output output(write);
  switch (format) {
    case Format::Csv:
      csv(field, output);
      break;
    case Format::Json:
      json(field, output);
      break;
    case Format::Table:
    case Format::TableInAscii:
      table(field, format == Format::TableInAscii, tableWidth, output);
      break;
  }
  output.flush();
}

std::string formatField(const Field& field, Format format, std::size_t tableWidth) {
  std::string all;
  writeField(
      field, format,
      [&all](std::string_view piece) {
        all += piece;
        return true;
      },
      tableWidth);
  return all;
}

}  // namespace veskamorlin::card
