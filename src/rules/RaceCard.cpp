#include "rules/RaceCard.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>

#include "cp437/Cp437.h"
#include "cp437/ShownText.h"
#include "cp437/TextCompare.h"
#include "numbers/BitCast.h"
#include "numbers/NumberFormat.h"
#include "numbers/NumberScan.h"
#include "rules/Rules.h"

namespace veskamorlin::card {
namespace {

// A field shown in a message is cut to this many bytes.
constexpr std::size_t kShownFieldBytes = 40;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A field in a message, in quotes: whatever it holds, nothing of it may act on the
// terminal the message goes to, and a megabyte of it is not repeated. The cut falls
// between characters.
std::string shown(std::string_view field) {
  std::size_t cut = 0;
  while (cut < field.size() && cut < kShownFieldBytes) {
    const std::optional<Utf8Character> character = utf8At(field, cut);
    cut += character ? character->length : 1;
  }
  std::string out = "\"" + shownText(field.substr(0, cut)) + "\"";
  if (cut < field.size()) out += "... (" + std::to_string(field.size()) + " bytes)";
  return out;
}

std::string_view columnName(Column column) {
  return kColumnNames[static_cast<std::size_t>(column)];
}

// The first of two bytes at or after `at`, or the text's end: one pass over the text,
// where find_first_of would search the set once for every byte.
std::size_t findEither(std::string_view text, std::size_t at, char a, char b) {
  while (at < text.size() && text[at] != a && text[at] != b) ++at;
  return at;
}

// Where the rest of the line after `from` ends the record: the next line's start.
void skipToLineEnd(std::string_view text, std::size_t from, Record& record) {
  const std::size_t end = text.find('\n', from);
  record.next = end == std::string_view::npos ? text.size() : end + 1;
  record.lineEnds = end == std::string_view::npos ? 0 : 1;
}

// A quoted field from its opening quote at `at`: up to the quote that no second quote
// follows. Where the field's text goes on past it; none where the record is broken.
std::optional<std::size_t> readQuotedField(std::string_view text, std::size_t at,
                                           std::string& field, Record& record) {
  ++at;
  while (true) {
    const std::size_t quote = findEither(text, at, '"', '\n');
    if (quote == text.size()) {
      record.broken = "a quoted field has no closing quote";
      record.next = text.size();
      return std::nullopt;
    }
    if (text[quote] == '\n') {
      record.broken = "a line end inside a quoted field (a horse's row is one line)";
      record.next = quote + 1;
      record.lineEnds = 1;
      return std::nullopt;
    }
    field.append(text.substr(at, quote - at));
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      field += '"';
      at = quote + 2;
      continue;
    }
    at = quote + 1;
    break;
  }
  const bool ends = at == text.size() || text[at] == ',' || text[at] == '\n' ||
                    (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'));
  if (!ends) {
    record.broken = "text after a quoted field's closing quote";
    skipToLineEnd(text, at, record);
    return std::nullopt;
  }
  return at;
}

// A field without quotes from `at` to its comma or line end (a carriage return before the
// line end left out); none where a quote stands in it.
std::optional<std::size_t> readPlainField(std::string_view text, std::size_t at, std::string& field,
                                          Record& record) {
  std::size_t end = at;
  bool quote = false;
  while (end < text.size() && text[end] != ',' && text[end] != '\n') {
    quote = quote || text[end] == '"';
    ++end;
  }
  std::string_view plain = text.substr(at, end - at);
  if ((end == text.size() || text[end] == '\n') && plain.ends_with('\r')) {
    plain.remove_suffix(1);
  }
  if (quote) {
    record.broken = "a quote inside a field that is not quoted";
    skipToLineEnd(text, at, record);
    return std::nullopt;
  }
  field.append(plain);
  return end;
}

}  // namespace

// Reads the record that starts at `at` into `record`, whose fields keep their storage from
// one record to the next.
void readRecord(std::string_view text, std::size_t at, Record& record) {
  record.count = 0;
  record.broken.reset();
  record.lineEnds = 0;
  while (true) {
    if (record.count == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[record.count];
    field.clear();
    const std::optional<std::size_t> after = at < text.size() && text[at] == '"'
                                                 ? readQuotedField(text, at, field, record)
                                                 : readPlainField(text, at, field, record);
    if (!after) return;
    at = *after;
    if (at < text.size() && text[at] == '\r') ++at;
    ++record.count;
    if (at >= text.size()) {
      record.next = text.size();
      return;
    }
    if (text[at] == '\n') {
      record.next = at + 1;
      record.lineEnds = 1;
      return;
    }
    ++at;  // the comma
  }
}

namespace {

bool isBlankLine(std::string_view text, std::size_t at) {
  for (; at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r') return false;
  }
  return true;
}

// The columns of the header row, in the file's order; problems where it is not exactly
// one of every column.
struct Header {
  std::vector<Column> columns;
  std::vector<Problem> problems;
};

Header readHeader(const Record& record, std::size_t line) {
  Header header;
  std::array<bool, kColumns> seen{};
  for (std::size_t i = 0; i < record.count; ++i) {
    const std::string_view name = trimmed(record.fields[i]);
    const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), name);
    if (known == kColumnNames.end()) {
      header.problems.push_back({line, "unknown column " + shown(name)});
      continue;
    }
    const auto column = static_cast<std::size_t>(known - kColumnNames.begin());
    if (seen[column]) header.problems.push_back({line, "column " + shown(name) + " twice"});
    seen[column] = true;
    header.columns.push_back(static_cast<Column>(column));
  }
  std::string missing;
  std::size_t missingCount = 0;
  for (std::size_t column = 0; column < kColumns; ++column) {
    if (seen[column]) continue;
    missing += (missingCount++ == 0 ? "" : ", ") + shown(kColumnNames[column]);
  }
  if (missingCount > 0) {
    header.problems.push_back({line, (missingCount == 1 ? "no column " : "no columns ") + missing +
                                         " (the header names every column)"});
  }
  return header;
}

// Up to seven digits and nothing else: a whole number that a single holds exactly, which
// the scan reads as itself. Read here without the scan's general path, since most of a
// card's numbers are such.
std::optional<float> shortWholeNumber(std::string_view text) {
  constexpr std::size_t kExactDigits = 7;
  if (text.empty() || text.size() > kExactDigits) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<float>(value);
}

// The problems of one field, in the form "column: what".
class FieldReader {
 public:
  explicit FieldReader(const Row& row) : row_(row) {}

  std::string_view field(Column column) const {
    return row_.fields[static_cast<std::size_t>(column)];
  }

  float number(Column column) {
    const std::string_view text = field(column);
    if (const std::optional<float> whole = shortWholeNumber(text)) return *whole;
    // An empty answer reads as 0 in the dialogue; in a file it is a number left out.
    if (trimmed(text).empty()) {
      complain(column, "empty (a number goes here)");
      return 0;
    }
    const NumberScan scan = scanNumber(text);
    switch (scan.status) {
      case ScanStatus::Accepted:
        return scan.value;
      case ScanStatus::Overflow:
        complain(column, shown(text) + " is beyond the single-precision range (Overflow)");
        return 0;
      case ScanStatus::TypeMismatch:
        complain(column, shown(text) + " does not fit its type suffix (Type mismatch)");
        return 0;
      case ScanStatus::Refused:
        break;
    }
    complain(column, shown(text) + " is not a number (the answer would be refused)");
    return 0;
  }

  bool yesOrNo(Column column) {
    const std::string_view text = trimmed(field(column));
    if (equalsIgnoringCase(text, "y")) return true;
    if (!equalsIgnoringCase(text, "n")) complain(column, shown(field(column)) + " is not y or n");
    return false;
  }

  // The place of the text among the choices, where it is one of them.
  std::size_t choice(Column column, std::span<const std::string_view> choices,
                     std::string_view expected) {
    const std::string_view text = trimmed(field(column));
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (equalsIgnoringCase(text, choices[i])) return i;
    }
    complain(column, shown(field(column)) + " is not " + std::string(expected));
    return 0;
  }

  std::string name() {
    const std::string_view text = field(Column::Name);
    if (!isValidUtf8(text)) {
      complain(Column::Name, shown(text) + " is not UTF-8 text");
      return {};
    }
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
      // A name is shown as it is in the table, so nothing in it may act on a terminal or
      // reorder the row it is shown in.
      const Utf8Character character = *utf8At(text, at);
      if (isControlCharacter(character.codePoint)) {
        complain(Column::Name, shown(text) + " holds a control character");
        return {};
      }
      if (isBidiControl(character.codePoint)) {
        complain(Column::Name, shown(text) + " holds a bidirectional control character");
        return {};
      }
      at += character.length;
    }
    if (characters > kMaxNameCharacters) {
      complain(Column::Name, std::to_string(characters) + " characters, more than " +
                                 std::to_string(kMaxNameCharacters));
      return {};
    }
    return std::string(text);
  }

  std::vector<Problem> problems() && { return std::move(problems_); }

 private:
  void complain(Column column, const std::string& what) {
    problems_.push_back({row_.line, std::string(columnName(column)) + ": " + what});
  }

  const Row& row_;
  std::vector<Problem> problems_;
};

// The jockey's bands and the distance's kinds as a card writes them, in the order of the
// bands and of the kinds.
constexpr std::string_view kJockeyChoices[] = {"20", "15", "10", "0"};
constexpr JockeyBand kJockeyBands[] = {JockeyBand::AtLeast20Percent, JockeyBand::AtLeast15Percent,
                                       JockeyBand::AtLeast10Percent, JockeyBand::None};
constexpr std::string_view kDistanceChoices[] = {"sprint-sprint", "route-route", "sprint-route",
                                                 "route-sprint"};
static_assert(std::size(kJockeyChoices) == std::size(kJockeyBands));
static_assert(std::size(kDistanceChoices) == std::size(kDistanceKinds));

const char* yesOrNoAnswer(bool yes) {
  return yes ? "y" : "n";
}

}  // namespace

std::string headerRow() {
  std::string row;
  for (const std::string_view name : kColumnNames) {
    if (!row.empty()) row += ',';
    row += name;
  }
  return row;
}

RowReader::RowReader(std::string_view text) : text_(text) {
  if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
}

bool RowReader::fill(Record& record, Row& row) const {
  if (record.count != kColumns) return false;
  for (std::size_t i = 0; i < kColumns; ++i) {
    row.fields[static_cast<std::size_t>(columns_[i])].swap(record.fields[i]);
  }
  return true;
}

bool RowReader::next(Row& row, const ProblemWriter& problem) {
  const auto complain = [&](const Problem& found) {
    complained_ = true;
    problem(found);
  };
  while (!done_ && at_ < text_.size()) {
    if (isBlankLine(text_, at_)) {
      const std::size_t end = text_.find('\n', at_);
      at_ = end == std::string_view::npos ? text_.size() : end + 1;
      ++line_;
      continue;
    }
    const std::size_t offset = at_;
    const std::size_t line = line_;
    Record& record = record_;
    readRecord(text_, at_, record);
    at_ = record.next;
    line_ += record.lineEnds;
    if (header_) ++rowsSeen_;
    if (record.broken) {
      complain({line, *record.broken});
      if (!header_) done_ = true;
      continue;
    }
    if (!header_) {
      Header header = readHeader(record, line);
      if (!header.problems.empty()) {
        for (const Problem& found : header.problems) complain(found);
        done_ = true;
        return false;
      }
      std::copy(header.columns.begin(), header.columns.end(), columns_.begin());
      header_ = true;
      continue;
    }
    if (!fill(record, row)) {
      complain({line, std::to_string(record.count) + " fields where the header has " +
                          std::to_string(kColumns)});
      continue;
    }
    row.line = line;
    row.offset = offset;
    ++rowsRead_;
    return true;
  }
  if (!done_) {
    done_ = true;
    if (!header_ && !complained_) {
      complain({0, "the file is empty: a card is a header row and a row a horse"});
    } else if (header_ && rowsRead_ == 0 && !complained_) {
      complain({0, "no horses: the card has its header row only"});
    }
  }
  return false;
}

void RowReader::readRowAt(std::size_t offset, std::size_t line, Row& row) const {
  readRecord(text_, offset, record_);
  fill(record_, row);
  row.line = line;
  row.offset = offset;
}

Rows readRows(std::string_view text) {
  RowReader reader(text);
  Rows rows;
  const ProblemWriter gather = [&rows](const Problem& problem) {
    rows.problems.push_back(problem);
  };
  for (Row row; reader.next(row, gather);) rows.rows.push_back(row);
  return rows;
}

HorseReading readHorse(const Row& row) {
  FieldReader fields(row);
  Horse horse;
  HorseAnswers& a = horse.answers;
  horse.name = fields.name();
  a.keyRaceClass = fields.number(Column::Class);
  a.speedRating = fields.number(Column::Speed);
  horse.jockey = kJockeyBands[fields.choice(Column::Jockey, kJockeyChoices, "20, 15, 10 or 0")];
  // The answer to the question asked last: a yes where a band was answered yes.
  a.jockeyAnswer = yesOrNoAnswer(horse.jockey != JockeyBand::None);
  a.todaysWeight = fields.number(Column::TodaysWeight);
  a.keyRaceWeight = fields.number(Column::KeyRaceWeight);
  a.workoutAnswer = yesOrNoAnswer(fields.yesOrNo(Column::Bullet));
  a.finishPosition = fields.number(Column::Finish);
  a.fieldSize = fields.number(Column::Field);
  const DistanceKind distance =
      kDistanceKinds[fields.choice(Column::Distance, kDistanceChoices,
                                   "sprint-sprint, route-route, sprint-route or route-sprint")];
  for (const DistanceKind kind : kDistanceKinds) {
    a.*distanceAnswer(kind) = yesOrNoAnswer(kind == distance);
  }
  a.surfaceAnswer = yesOrNoAnswer(fields.yesOrNo(Column::SurfaceChanged));
  const bool laidOff = !trimmed(fields.field(Column::LayoffDays)).empty();
  a.layoffAnswer = yesOrNoAnswer(laidOff);
  if (laidOff) a.daysSinceLastStart = fields.number(Column::LayoffDays);

  HorseReading reading;
  reading.problems = std::move(fields).problems();
  if (reading.problems.empty()) reading.horse = std::move(horse);
  return reading;
}

std::string csvField(std::string_view text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                         text.back() == ' ' || text.back() == '\t'));
  if (!quoted) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string exactNumberText(float value) {
  const auto readsBack = [value](std::string_view text) {
    const NumberScan scan = scanNumber(text);
    return scan.status == ScanStatus::Accepted &&
           bitCast<std::uint32_t>(scan.value) == bitCast<std::uint32_t>(value);
  };
  std::string shownText(trimmed(formatNumber(value)));
  if (readsBack(shownText)) return shownText;
  for (int digits = 7; digits <= 12; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*E", digits, static_cast<double>(value));
    if (readsBack(text)) return text;
  }
  return shownText;
}

std::string savedRow(const HorseAnswers& a, const FactorPoints& p) {
  std::array<std::string, kColumns> fields;
  auto set = [&fields](Column column, std::string text) {
    fields[static_cast<std::size_t>(column)] = std::move(text);
  };
  std::string name;
  for (const char code : a.horseName)
    appendUtf8(name, cp437ToUnicode(static_cast<std::uint8_t>(code)));
  set(Column::Name, std::move(name));
  set(Column::Class, exactNumberText(a.keyRaceClass));
  set(Column::Speed, exactNumberText(a.speedRating));
  // The band whose points the horse has: the answers keep only the question asked last.
  std::size_t jockey = std::size(kJockeyBands) - 1;
  for (std::size_t i = 0; i < std::size(kJockeyBands); ++i) {
    if (scoreJockey(kJockeyBands[i]) == p.jockeyPoints) {
      jockey = i;
      break;
    }
  }
  set(Column::Jockey, std::string(kJockeyChoices[jockey]));
  set(Column::TodaysWeight, exactNumberText(a.todaysWeight));
  set(Column::KeyRaceWeight, exactNumberText(a.keyRaceWeight));
  set(Column::Bullet, yesOrNoAnswer(isYes(a.workoutAnswer)));
  set(Column::Finish, exactNumberText(a.finishPosition));
  set(Column::Field, exactNumberText(a.fieldSize));
  if (const std::optional<DistanceKind> distance = distanceKindOf(a)) {
    set(Column::Distance, std::string(kDistanceChoices[static_cast<std::size_t>(*distance)]));
  }
  set(Column::SurfaceChanged, yesOrNoAnswer(isYes(a.surfaceAnswer)));
  set(Column::LayoffDays, isNo(a.layoffAnswer) ? "" : exactNumberText(a.daysSinceLastStart));
  std::string row;
  for (std::size_t i = 0; i < kColumns; ++i) {
    if (i > 0) row += ',';
    row += csvField(fields[i]);
  }
  return row;
}

}  // namespace veskamorlin::card
