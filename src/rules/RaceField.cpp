#include "rules/RaceField.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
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
  float (*value)(const Horse&);
};
constexpr TableColumn kTableColumns[] = {
    {"Class", [](const Horse& h) { return h.answers.keyRaceClass; }},
    {"Speed", [](const Horse& h) { return h.answers.speedRating; }},
    {"Jock", [](const Horse& h) { return h.points.jockeyPoints; }},
    {"Wt", [](const Horse& h) { return h.points.weightPoints; }},
    {"Work", [](const Horse& h) { return h.points.workoutPoints; }},
    {"Fin", [](const Horse& h) { return h.points.finishPoints; }},
    {"Dist", [](const Horse& h) { return h.points.distancePoints; }},
    {"Surf", [](const Horse& h) { return h.points.surfacePoints; }},
    {"Lay", [](const Horse& h) { return h.points.layoffPoints; }},
    {"Rating", [](const Horse& h) { return h.points.rating; }},
};
static_assert(std::size(kTableColumns) == TableWidths::kNumbers);
constexpr std::string_view kRankHead = "Rank";
constexpr std::string_view kNameHead = "Horse";

// Whole numbers of up to seven digits show as their digits: most points and ratings are
// such, and the number format's general path is the slow part of a large card. None where
// the value is not one.
std::optional<std::int32_t> shortWhole(float value) {
  constexpr float kSevenDigits = 9999999;
  // In range before the cast: a float beyond int's range has no int to be cast to.
  if (value > kSevenDigits || value < -kSevenDigits) return std::nullopt;
  const auto whole = static_cast<std::int32_t>(value);
  if (static_cast<float>(whole) != value) return std::nullopt;
  return whole;
}

void appendWhole(std::string& out, std::uint64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

void appendNumber(std::string& out, float value) {
  if (const std::optional<std::int32_t> whole = shortWhole(value)) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, *whole);
    out.append(digits, end.ptr);
    return;
  }
  out += numberText(value);
}

std::size_t numberWidth(float value) {
  if (const std::optional<std::int32_t> whole = shortWhole(value)) {
    std::size_t width = *whole < 0 ? 2 : 1;
    for (std::int32_t rest = *whole < 0 ? -*whole : *whole; rest >= 10; rest /= 10) ++width;
    return width;
  }
  return numberText(value).size();
}

// The same digits as a JSON number, which wants a digit before the point.
void appendJsonNumber(std::string& out, float value) {
  const std::size_t start = out.size();
  appendNumber(out, value);
  const std::size_t point = out.find('.', start);
  if (point == start || (point == start + 1 && out[start] == '-')) out.insert(point, "0");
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
  // The bytes that need no escape go on in runs: most fields have none that do.
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && byte >= 0x20) continue;
    out.append(text, run, at - run);
    run = at + 1;
    if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += '\\';
      out += c;
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  if (width > text.size()) out.append(width - text.size(), ' ');
  out.append(text);
}

void appendNumberRight(std::string& out, float value, std::size_t width) {
  const std::size_t start = out.size();
  appendNumber(out, value);
  const std::size_t written = out.size() - start;
  if (written < width) out.insert(start, width - written, ' ');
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
  const std::size_t kept = inAscii ? cutShownInAscii(text, room) : cutToCells(text, room);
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
  std::array<std::size_t, TableWidths::kNumbers> numbers{};
};

TableLayout layOut(const Field& field, bool inAscii, std::size_t width) {
  TableLayout layout;
  layout.rank = std::max(layout.rank, std::to_string(field.ranked.size()).size());
  const std::size_t longestName =
      std::max(layout.name, inAscii ? field.widths.nameInAscii : field.widths.nameCells);
  std::size_t others = layout.rank + 2 + 2;
  for (std::size_t i = 0; i < TableWidths::kNumbers; ++i) {
    layout.numbers[i] = std::max(kTableColumns[i].head.size(), field.widths.numbers[i]);
    others += layout.numbers[i] + (i > 0 ? 1 : 0);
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
  return place < record.count ? record.fields[place] : std::string_view();
}

// The ranking written in the ranking's order from rows read again in the file's order: a
// stretch of ranks at a time, their lines made as their rows come and then handed on in
// rank order, so that the card is read forwards and never held.
class RankedWriter {
 public:
  RankedWriter(const Field& field, Format format, std::size_t width, Output& output)
      : field_(field),
        format_(format),
        inAscii_(format == Format::TableInAscii),
        table_(format == Format::Table || format == Format::TableInAscii),
        layout_(layOut(field, inAscii_, width)),
        width_(width),
        places_(passedOnPlaces(field.rows)),
        output_(output) {
    for (const std::size_t place : places_) {
      std::string key = ", ";
      appendJsonString(key, outputName(field.rows.columns()[place]));
      jsonKeys_.push_back(key + ": ");
    }
    for (const std::string_view name : kPointsColumnNames) {
      std::string key = ", ";
      appendJsonString(key, name);
      jsonKeys_.push_back(key + ": ");
    }
  }

  void write() {
    begin();
    for (std::size_t start = 0; start < field_.ranked.size();) {
      const std::size_t end = std::min(field_.ranked.size(), start + stretchLength());
      if (!writeStretch(start, end)) return;
      start = end;
    }
    end();
  }

 private:
  struct Placed {
    std::uint64_t offset;
    std::uint32_t slot;
  };

  // How many ranks go at a time: as many as the rows' own bytes fill a few megabytes with,
  // so that the card is read forwards a few times over, not once a row.
  std::size_t stretchLength() const {
    constexpr std::uint64_t kStretchBytes = std::uint64_t{3} << 20;
    constexpr std::size_t kFewest = 4096;
    const std::uint64_t rowBytes = std::max<std::uint64_t>(
        1, field_.rows.bytesRead() / std::max<std::size_t>(1, field_.rowsSeen));
    return std::max<std::size_t>(kFewest, static_cast<std::size_t>(kStretchBytes / rowBytes));
  }

  void begin() {
    std::string& out = output_.text();
    if (format_ == Format::Csv) {
      const char delimiter = field_.rows.form().delimiter;
      const std::vector<CardColumn>& columns = field_.rows.columns();
      for (std::size_t i = 0; i < places_.size(); ++i) {
        if (i > 0) out += delimiter;
        out += csvField(outputName(columns[places_[i]]), delimiter);
      }
      for (const std::string_view name : kPointsColumnNames) (out += delimiter) += name;
      out += "\r\n";
    } else if (format_ == Format::Json) {
      out += '[';
    }
  }

  void end() {
    if (format_ == Format::Json) output_.text() += field_.ranked.empty() ? "]\n" : "\n]\n";
  }

  // The stretch's rows gathered in the file's order, then written in the ranking's.
  bool writeStretch(std::size_t start, std::size_t end) {
    placed_.clear();
    for (std::size_t i = start; i < end; ++i) {
      placed_.push_back({field_.ranked[i].offset, static_cast<std::uint32_t>(i - start)});
    }
    std::sort(placed_.begin(), placed_.end(),
              [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    rows_.clear();
    spans_.assign(end - start, {});
    for (const Placed& placed : placed_) {
      const std::string_view line = field_.rows.lineAt(placed.offset);
      spans_[placed.slot] = {rows_.size(), line.size()};
      rows_.append(line);
    }
    for (std::size_t i = start; i < end; ++i) {
      const RatedHorse& rated = field_.ranked[i];
      const bool raceBegins = i == 0 || rated.race != field_.ranked[i - 1].race;
      rank_ = raceBegins ? 1 : rank_ + 1;
      if (table_ && raceBegins) heading(i);
      const auto [from, length] = spans_[i - start];
      writeLine(rated, std::string_view(rows_).substr(from, length));
      if (!output_.lineDone()) return false;
    }
    return true;
  }

  void heading(std::size_t at) {
    std::string& out = output_.text();
    if (!field_.races.empty()) {
      if (at > 0) out += '\n';
      const std::string& race = field_.races[field_.ranked[at].race];
      const std::string heading = "Race " + (inAscii_ ? shownInAscii(race) : race);
      const std::size_t lineStart = out.size();
      appendInCells(out, heading, inAscii_ ? heading.size() : cellWidth(heading), width_, inAscii_);
      endLine(out, lineStart);
    }
    appendHeads(out, layout_);
  }

  void writeLine(const RatedHorse& rated, std::string_view line) {
    const Record& record = field_.rows.readRowFrom(line, rated.line, row_);
    HorseReading reading = readHorse(row_, field_.rows.form());
    Horse& horse = *reading.horse;
    rate(horse);
    std::string& out = output_.text();
    switch (format_) {
      case Format::Table:
      case Format::TableInAscii:
        tableLine(out, horse);
        break;
      case Format::Csv:
        csvLine(out, record, horse);
        break;
      case Format::Json:
        out += &rated == &field_.ranked.front() ? "\n  " : ",\n  ";
        jsonLine(out, rated, record, horse);
        break;
    }
  }

  void tableLine(std::string& out, const Horse& horse) {
    const std::size_t lineStart = out.size();
    char rank[16];
    const std::to_chars_result rankEnd = std::to_chars(rank, rank + sizeof rank, rank_);
    appendRight(out, std::string_view(rank, static_cast<std::size_t>(rankEnd.ptr - rank)),
                layout_.rank);
    out += "  ";
    if (inAscii_) {
      const std::string name = shownInAscii(horse.name);
      appendInCells(out, name, name.size(), layout_.name, true);
    } else {
      appendInCells(out, horse.name, cellWidth(horse.name), layout_.name, false);
    }
    out += ' ';
    for (std::size_t i = 0; i < std::size(kTableColumns); ++i) {
      out += ' ';
      appendNumberRight(out, kTableColumns[i].value(horse), layout_.numbers[i]);
    }
    endLine(out, lineStart);
  }

  void csvLine(std::string& out, const Record& record, const Horse& horse) {
    const char delimiter = field_.rows.form().delimiter;
    for (std::size_t i = 0; i < places_.size(); ++i) {
      if (i > 0) out += delimiter;
      out += csvField(fieldAt(record, places_[i]), delimiter);
    }
    for (const auto member : kPointsMembers) {
      out += delimiter;
      appendNumber(out, horse.points.*member);
    }
    out += "\r\n";
  }

  void jsonLine(std::string& out, const RatedHorse& rated, const Record& record,
                const Horse& horse) {
    out += "{\"rank\": ";
    appendWhole(out, rank_);
    out += ", \"line\": ";
    appendWhole(out, rated.line);
    std::size_t key = 0;
    for (const std::size_t place : places_) {
      out += jsonKeys_[key++];
      appendJsonString(out, fieldAt(record, place));
    }
    for (const auto member : kPointsMembers) {
      out += jsonKeys_[key++];
      appendJsonNumber(out, horse.points.*member);
    }
    out += '}';
  }

  const Field& field_;
  Format format_;
  bool inAscii_;
  bool table_;
  TableLayout layout_;
  std::size_t width_;
  std::vector<std::size_t> places_;
  std::vector<std::string> jsonKeys_;  // ", \"name\": " for each column the JSON has
  Output& output_;
  std::vector<Placed> placed_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // a row's bytes in rows_
  std::string rows_;
  std::size_t rank_ = 0;
  Row row_;
};

// A race's name to its place among the field's races, looked up by the name as the row
// has it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using RaceIndex = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

std::uint32_t raceOf(Field& field, RaceIndex& races, std::string_view race) {
  if (!field.rows.form().races) return 0;
  const auto known = races.find(race);
  if (known != races.end()) return known->second;
  const auto place = static_cast<std::uint32_t>(field.races.size());
  field.races.emplace_back(race);
  races.emplace(std::string(race), place);
  return place;
}

void measure(TableWidths& widths, const Horse& horse) {
  widths.nameCells = std::max(widths.nameCells, cellWidth(horse.name));
  widths.nameInAscii = std::max(widths.nameInAscii, shownInAsciiLength(horse.name));
  for (std::size_t i = 0; i < TableWidths::kNumbers; ++i) {
    widths.numbers[i] = std::max(widths.numbers[i], numberWidth(kTableColumns[i].value(horse)));
  }
}

// The room the rated horses will take, set aside once the card's first rows tell how long
// a row is and its size how many there are, a tenth more to be safe: the list then grows
// without copying itself (and so holding itself twice). Only what is used is touched.
void setAsideFor(std::vector<RatedHorse>& ranked, const CardSource& source, std::uint64_t bytesRead,
                 std::size_t rows) {
  const std::optional<std::uint64_t> size = source.size();
  if (!size || rows == 0) return;
  const std::uint64_t rowBytes = std::max<std::uint64_t>(1, bytesRead / rows);
  const std::uint64_t expected = *size / rowBytes + *size / rowBytes / 10 + rows;
  try {
    ranked.reserve(static_cast<std::size_t>(expected));
  } catch (const std::bad_alloc&) {
    // Where that much cannot be set aside, the list grows as the horses come.
  } catch (const std::length_error&) {
  }
}

}  // namespace

std::string numberText(float value) {
  if (const std::optional<std::int32_t> whole = shortWhole(value)) return std::to_string(*whole);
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

Horse Field::horseAt(const RatedHorse& rated) const {
  Row row;
  rows.readRowAt(rated.offset, rated.line, row);
  Horse horse = *readHorse(row, rows.form()).horse;
  rate(horse);
  return horse;
}

Field rateField(CardSource& source, const ProblemWriter& problem, std::optional<char> delimiter) {
  Field field;
  field.rows = RowReader(source, delimiter);
  const ProblemWriter counted = [&field, &problem](const Problem& found) {
    ++(found.warning ? field.warningCount : field.problemCount);
    problem(found);
  };
  try {
    RaceIndex races;
    // The rows that tell how long a row is before the room for all is set aside.
    constexpr std::size_t kSampleRows = 1024;
    constexpr std::size_t kLargestLine = std::numeric_limits<std::uint32_t>::max();
    for (Row row; field.rows.next(row, counted);) {
      field.rowsSeen = field.rows.rowsSeen();
      HorseReading reading = readHorse(row, field.rows.form());
      for (const Problem& found : reading.problems) counted(found);
      if (!reading.horse) continue;
      Horse& horse = *reading.horse;
      if (const std::optional<std::string> overflow = rate(horse)) {
        counted({row.line, *overflow});
        continue;
      }
      measure(field.widths, horse);
      if (field.ranked.size() == kSampleRows) {
        setAsideFor(field.ranked, source, field.rows.bytesRead(), field.rowsSeen);
      }
      field.ranked.push_back({row.offset,
                              static_cast<std::uint32_t>(std::min(row.line, kLargestLine)),
                              raceOf(field, races, horse.race), horse.points.rating});
    }
    field.rowsSeen = field.rows.rowsSeen();
    // By race, then highest first, then in the file's order: the stable ranking, sorted
    // in place.
    std::sort(field.ranked.begin(), field.ranked.end(),
              [](const RatedHorse& a, const RatedHorse& b) {
                if (a.race != b.race) return a.race < b.race;
                if (a.rating != b.rating) return a.rating > b.rating;
                return a.offset < b.offset;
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

Field rateField(std::string_view cardText, const ProblemWriter& problem,
                std::optional<char> delimiter) {
  auto source = std::make_unique<TextSource>(cardText);
  TextSource& text = *source;
  Field field = rateField(text, problem, delimiter);
  field.ownSource = std::move(source);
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
  RankedWriter(field, format, tableWidth, output).write();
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
