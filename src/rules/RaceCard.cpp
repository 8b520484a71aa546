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
// follows. Where the field's text goes on past it; none where the record is broken. Its
// text is the bytes between the quotes where no quote is doubled in them, else the same
// with each pair made one in `unquoted`.
std::optional<std::size_t> readQuotedField(std::string_view text, std::size_t at, char delimiter,
                                           std::string_view& field, Record& record) {
  ++at;
  const std::size_t begin = at;
  std::optional<std::size_t> from;
  while (true) {
    const std::size_t quote = findEither(text, at, '"', '\n');
    if (quote == text.size()) {
      record.broken = "a quoted field has no closing quote (end it with a quote)";
      record.next = text.size();
      return std::nullopt;
    }
    if (text[quote] == '\n') {
      record.broken = "a line end inside a quoted field (a horse's row is one line)";
      record.next = quote + 1;
      record.lineEnds = 1;
      return std::nullopt;
    }
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      if (!from) {
        // Room for the rest of the text at once: what is unquoted is never longer, so the
        // record's fields already there keep their place.
        if (record.unquoted.capacity() - record.unquoted.size() < text.size() - begin) {
          record.unquoted.reserve(record.unquoted.size() + text.size() - begin);
        }
        from = record.unquoted.size();
        record.unquoted.append(text.substr(begin, at - begin));
      }
      record.unquoted.append(text.substr(at, quote + 1 - at));
      at = quote + 2;
      continue;
    }
    if (from) {
      record.unquoted.append(text.substr(at, quote - at));
      field = std::string_view(record.unquoted).substr(*from);
    } else {
      field = text.substr(begin, quote - begin);
    }
    at = quote + 1;
    break;
  }
  const bool ends = at == text.size() || text[at] == delimiter || text[at] == '\n' ||
                    (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'));
  if (!ends) {
    record.broken =
        "text after a quoted field's closing quote (a quote inside quotes is written twice)";
    skipToLineEnd(text, at, record);
    return std::nullopt;
  }
  return at;
}

// A field without quotes from `at` to its separator or line end (a carriage return before
// the line end left out); none where a quote stands in it.
std::optional<std::size_t> readPlainField(std::string_view text, std::size_t at, char delimiter,
                                          std::string_view& field, Record& record) {
  std::size_t end = at;
  bool quote = false;
  while (end < text.size() && text[end] != delimiter && text[end] != '\n') {
    quote = quote || text[end] == '"';
    ++end;
  }
  std::string_view plain = text.substr(at, end - at);
  if ((end == text.size() || text[end] == '\n') && plain.ends_with('\r')) {
    plain.remove_suffix(1);
  }
  if (quote) {
    record.broken =
        "a quote inside a field that is not quoted (put the field in quotes and write the "
        "quote twice: \"Comet \"\"Tail\"\"\")";
    skipToLineEnd(text, at, record);
    return std::nullopt;
  }
  field = plain;
  return end;
}

}  // namespace

// Reads the record that starts at `at` into `record`, whose storage is kept from one
// record to the next.
void readRecord(std::string_view text, std::size_t at, char delimiter, Record& record) {
  record.count = 0;
  record.broken = {};
  record.lineEnds = 0;
  record.unquoted.clear();
  while (true) {
    if (record.count == record.fields.size()) record.fields.emplace_back();
    std::string_view& field = record.fields[record.count];
    field = {};
    const std::optional<std::size_t> after =
        at < text.size() && text[at] == '"' ? readQuotedField(text, at, delimiter, field, record)
                                            : readPlainField(text, at, delimiter, field, record);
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
    ++at;  // the separator
  }
}

char findDelimiter(std::string_view text, std::size_t at) {
  std::array<std::size_t, kDelimiters.size()> counts{};
  bool quoted = false;
  for (; at < text.size() && (quoted || text[at] != '\n'); ++at) {
    if (text[at] == '"') quoted = !quoted;
    const std::size_t which = kDelimiters.find(text[at]);
    if (!quoted && which != std::string_view::npos) ++counts[which];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  return *most == 0 ? ',' : kDelimiters[static_cast<std::size_t>(most - counts.begin())];
}

namespace {

bool isBlankLine(std::string_view text, std::size_t at) {
  for (; at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r') return false;
  }
  return true;
}

// What makes a text unfit to go out as it stands, to the table or to CSV and JSON that may
// be shown on a terminal: bytes that are no UTF-8, a control character (a tab aside where
// `tabs`) or a character that could reorder the line it is shown in.
std::optional<std::string> unsafeText(std::string_view text, bool tabs) {
  if (!isValidUtf8(text)) return " is not UTF-8 text";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character character = *utf8At(text, at);
    if (isControlCharacter(character.codePoint) && !(tabs && character.codePoint == '\t')) {
      return " holds a control character";
    }
    if (isBidiControl(character.codePoint)) return " holds a bidirectional control character";
    at += character.length;
  }
  return std::nullopt;
}

// The columns of the header row, in the file's order; problems where a column the rating
// reads is missing or named twice.
struct Header {
  std::vector<CardColumn> columns;
  std::vector<Problem> problems;
};

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many characters put in, taken out or changed make one name the other, case aside.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
    }
    previous.swap(current);
  }
  return previous[b.size()];
}

// The unknown header that is most likely a misspelling of the column `name`: one a few
// edits from it. A header of a spreadsheet's own may be long; no more than 64 bytes are
// weighed.
std::optional<std::string_view> likelyMeant(std::string_view name,
                                            const std::vector<CardColumn>& columns) {
  constexpr std::size_t kLongestWeighed = 64;
  const std::size_t near = 2 + name.size() / 8;
  std::optional<std::string_view> best;
  std::size_t bestDistance = near + 1;
  for (const CardColumn& column : columns) {
    if (column.use != CardColumn::Use::Other || column.header.size() > kLongestWeighed) continue;
    const std::size_t distance = editDistance(name, column.header);
    if (distance < bestDistance) {
      best = column.header;
      bestDistance = distance;
    }
  }
  return best;
}

// Where the header was split at the wrong separator, its names hold the right one.
std::string separatorHint(const std::vector<CardColumn>& columns, char delimiter) {
  struct Named {
    char delimiter;
    std::string_view plural;
    std::string_view option;
  };
  constexpr Named kNamed[] = {
      {',', "commas", "','"}, {';', "semicolons", "';'"}, {'\t', "tabs", "tab"}};
  for (const Named& named : kNamed) {
    if (named.delimiter == delimiter) continue;
    for (const CardColumn& column : columns) {
      if (column.use == CardColumn::Use::Other &&
          column.header.find(named.delimiter) != std::string::npos) {
        return "; the header holds " + std::string(named.plural) +
               ": are they the separator? (--delimiter=" + std::string(named.option) + ")";
      }
    }
  }
  return {};
}

CardColumn columnNamed(std::string_view header) {
  CardColumn column;
  column.header = std::string(header);
  if (header.empty()) {
    column.use = CardColumn::Use::Unnamed;
    return column;
  }
  for (std::size_t i = 0; i < kColumns; ++i) {
    if (equalsIgnoringCase(header, kColumnNames[i])) {
      column.use = CardColumn::Use::Rated;
      column.column = static_cast<Column>(i);
      return column;
    }
  }
  for (const std::string_view computed : kPointsColumnNames) {
    if (equalsIgnoringCase(header, computed)) column.use = CardColumn::Use::Computed;
  }
  return column;
}

Header readHeader(const Record& record, std::size_t line, char delimiter) {
  Header header;
  std::array<bool, kColumns> seen{};
  for (std::size_t i = 0; i < record.count; ++i) {
    CardColumn column = columnNamed(trimmed(record.fields[i]));
    if (const std::optional<std::string> unsafe = unsafeText(column.header, true)) {
      header.problems.push_back(
          {line, "column " + std::to_string(i + 1) + "'s name " + shown(column.header) + *unsafe});
    }
    if (column.use == CardColumn::Use::Rated) {
      const auto index = static_cast<std::size_t>(column.column);
      if (seen[index]) {
        header.problems.push_back(
            {line, "column " + shown(kColumnNames[index]) + " twice (name it once)"});
      }
      seen[index] = true;
    }
    header.columns.push_back(std::move(column));
  }
  std::string missing;
  std::size_t missingCount = 0;
  for (std::size_t column = 0; column < kRequiredColumns; ++column) {
    if (seen[column]) continue;
    if (const std::optional<std::string_view> meant =
            likelyMeant(kColumnNames[column], header.columns)) {
      header.problems.push_back(
          {line, "no column " + shown(kColumnNames[column]) + "; the card has " + shown(*meant)});
      continue;
    }
    missing += (missingCount++ == 0 ? "" : ", ") + shown(kColumnNames[column]);
  }
  if (missingCount > 0) {
    header.problems.push_back(
        {line, missingCount == 1 ? "no column " + missing + " (add it to the header row)"
                                 : "no columns " + missing + " (add them to the header row)"});
  }
  if (!header.problems.empty())
    header.problems.back().message += separatorHint(header.columns, delimiter);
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
  FieldReader(const Row& row, const CardForm& form) : row_(row), form_(form) {}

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
    const NumberScan scan = scanNumber(withDecimalPoint(text));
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
    if (!equalsIgnoringCase(text, "n")) {
      complain(column, shown(field(column)) + " is not y or n (y for yes, n for no)");
    }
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

  // A text shown as it is in the table: nothing in it may act on a terminal or reorder
  // the row it is shown in.
  std::string_view shownAsIs(Column column) {
    const std::string_view text = column == Column::Race ? trimmed(field(column)) : field(column);
    if (const std::optional<std::string> unsafe = unsafeText(text, false)) {
      complain(column, shown(text) + *unsafe);
      return {};
    }
    const std::size_t characters =
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
          return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        }));
    if (characters > kMaxNameCharacters) {
      complain(column, std::to_string(characters) + " characters, more than " +
                           std::to_string(kMaxNameCharacters));
      return {};
    }
    return text;
  }

  std::string_view race() {
    if (trimmed(field(Column::Race)).empty()) {
      complain(Column::Race, "empty (every horse of a card with a race column names its race)");
      return {};
    }
    return shownAsIs(Column::Race);
  }

  // A legal answer that is likely meant otherwise: the horse is rated as the dialogue
  // would rate it, and the user is told.
  void warn(Column column, const std::string& what) {
    problems_.push_back({row_.line, std::string(columnName(column)) + ": " + what, true});
  }

  std::size_t problemCount() const { return problems_.size(); }

  bool hasErrors() const {
    return std::any_of(problems_.begin(), problems_.end(),
                       [](const Problem& problem) { return !problem.warning; });
  }

  std::vector<Problem> problems() && { return std::move(problems_); }

 private:
  void complain(Column column, const std::string& what) {
    problems_.push_back({row_.line, std::string(columnName(column)) + ": " + what});
  }

  // A number written with a decimal comma, where commas do not separate the fields: the
  // same text with the point, which the number scan reads.
  std::string_view withDecimalPoint(std::string_view text) {
    if (form_.delimiter == ',' || std::count(text.begin(), text.end(), ',') != 1 ||
        text.find('.') != std::string_view::npos) {
      return text;
    }
    pointed_.assign(text);
    pointed_[pointed_.find(',')] = '.';
    return pointed_;
  }

  const Row& row_;
  const CardForm& form_;
  std::vector<Problem> problems_;
  std::string pointed_;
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
  for (std::size_t i = 0; i < kRequiredColumns; ++i) {
    if (i > 0) row += ',';
    row += kColumnNames[i];
  }
  return row;
}

std::string_view CardWindow::linesFrom(std::uint64_t offset) {
  // A card's lines are read a megabyte at a time; a longer line makes the window grow.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::uint64_t end = start_ + filled_;
  if (offset < start_ || offset > end) {
    start_ = offset;
    filled_ = 0;
    atEnd_ = false;
  }
  for (;;) {
    const std::size_t from = static_cast<std::size_t>(offset - start_);
    const std::string_view held(bytes_.data() + from, filled_ - from);
    if (atEnd_ || held.find('\n') != std::string_view::npos) return held;
    // The rest moves to the front, and the window fills up behind it.
    if (from > 0 && filled_ > from)
      std::memmove(bytes_.data(), bytes_.data() + from, filled_ - from);
    filled_ -= from;
    start_ = offset;
    // A card smaller than a piece is read whole into as much room as it needs.
    const std::optional<std::uint64_t> size = source_->size();
    const std::size_t piece = size ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                         kPiece, *size - std::min(*size, start_) + 1))
                                   : kPiece;
    if (bytes_.size() < piece) bytes_.resize(piece);
    if (filled_ == bytes_.size()) bytes_.resize(bytes_.size() * 2);
    while (filled_ < bytes_.size()) {
      const std::size_t got =
          source_->readAt(start_ + filled_, bytes_.data() + filled_, bytes_.size() - filled_);
      if (got == 0) {
        atEnd_ = true;
        break;
      }
      filled_ += got;
    }
  }
}

RowReader::RowReader(CardSource& source, std::optional<char> delimiter)
    : source_(&source), window_(&source), again_(&source), givenDelimiter_(delimiter) {
  if (window_.linesFrom(0).starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
}

bool RowReader::place(const Record& record, Row& row) const {
  const std::size_t columns = columns_.size();
  // A row may stop short of unnamed columns, or go on past the header with empty fields:
  // spreadsheets write both, and nothing is lost either way.
  for (std::size_t i = record.count; i < columns; ++i) {
    if (columns_[i].use != CardColumn::Use::Unnamed) return false;
  }
  for (std::size_t i = columns; i < record.count; ++i) {
    if (!trimmed(record.fields[i]).empty()) return false;
  }
  row.fields = {};
  for (std::size_t i = 0; i < std::min(columns, record.count); ++i) {
    if (columns_[i].use == CardColumn::Use::Rated) {
      row.fields[static_cast<std::size_t>(columns_[i].column)] = record.fields[i];
    }
  }
  return true;
}

bool RowReader::readHeaderRecord(const Record& record, std::size_t line,
                                 const ProblemWriter& problem) {
  Header header = readHeader(record, line, form_.delimiter);
  if (!header.problems.empty()) {
    for (const Problem& found : header.problems) problem(found);
    return false;
  }
  columns_ = std::move(header.columns);
  unnamedFilled_.assign(columns_.size(), false);
  form_.races = std::any_of(columns_.begin(), columns_.end(), [](const CardColumn& column) {
    return column.use == CardColumn::Use::Rated && column.column == Column::Race;
  });
  return true;
}

bool RowReader::next(Row& row, const ProblemWriter& problem) {
  const auto complain = [&](const Problem& found) {
    complained_ = true;
    problem(found);
  };
  while (!done_ && source_ != nullptr) {
    const std::string_view lines = window_.linesFrom(at_);
    if (lines.empty()) break;
    if (isBlankLine(lines, 0)) {
      const std::size_t end = lines.find('\n');
      at_ += end == std::string_view::npos ? lines.size() : end + 1;
      ++line_;
      continue;
    }
    const std::uint64_t offset = at_;
    const std::size_t line = line_;
    if (!header_) form_.delimiter = givenDelimiter_ ? *givenDelimiter_ : findDelimiter(lines, 0);
    Record& record = record_;
    readRecord(lines, 0, form_.delimiter, record);
    at_ += record.next;
    line_ += record.lineEnds;
    if (header_) ++rowsSeen_;
    if (!record.broken.empty()) {
      complain({line, std::string(record.broken)});
      if (!header_) done_ = true;
      continue;
    }
    if (!header_) {
      if (!readHeaderRecord(record, line, complain)) {
        done_ = true;
        return false;
      }
      header_ = true;
      continue;
    }
    if (!place(record, row)) {
      const bool more = record.count > columns_.size();
      complain({line, std::to_string(record.count) + " fields where the header has " +
                          std::to_string(columns_.size()) +
                          (more ? " (a field that holds the separator goes in quotes)"
                                : " (a row has a field for every column, empty or not)")});
      continue;
    }
    if (const std::optional<Problem> unsafe = unsafeKeptField(record, line)) {
      complain(*unsafe);
      continue;
    }
    for (std::size_t i = 0; i < std::min(columns_.size(), record.count); ++i) {
      if (columns_[i].use == CardColumn::Use::Unnamed && !trimmed(record.fields[i]).empty()) {
        unnamedFilled_[i] = true;
      }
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

std::optional<Problem> RowReader::unsafeKeptField(const Record& record, std::size_t line) const {
  for (std::size_t i = 0; i < std::min(columns_.size(), record.count); ++i) {
    const CardColumn& column = columns_[i];
    if (column.use != CardColumn::Use::Other && column.use != CardColumn::Use::Unnamed) continue;
    if (const std::optional<std::string> unsafe = unsafeText(record.fields[i], true)) {
      const std::string name =
          column.header.empty() ? "column " + std::to_string(i + 1) : shownText(column.header);
      return Problem{line, name + ": " + shown(record.fields[i]) + *unsafe};
    }
  }
  return std::nullopt;
}

const Record& RowReader::readRowAt(std::uint64_t offset, std::size_t line, Row& row) const {
  const Record& record = recordAt(offset);
  place(record, row);
  row.line = line;
  row.offset = offset;
  return record;
}

std::string_view RowReader::lineAt(std::uint64_t offset) const {
  const std::string_view lines = again_.linesFrom(offset);
  const std::size_t end = lines.find('\n');
  return end == std::string_view::npos ? lines : lines.substr(0, end + 1);
}

const Record& RowReader::readRowFrom(std::string_view line, std::size_t lineNumber,
                                     Row& row) const {
  readRecord(line, 0, form_.delimiter, record_);
  place(record_, row);
  row.line = lineNumber;
  return record_;
}

const Record& RowReader::recordAt(std::uint64_t offset) const {
  readRecord(again_.linesFrom(offset), 0, form_.delimiter, record_);
  return record_;
}

bool RowReader::passedOn(std::size_t place) const {
  switch (columns_[place].use) {
    case CardColumn::Use::Rated:
    case CardColumn::Use::Other:
      return true;
    case CardColumn::Use::Computed:
      return false;
    case CardColumn::Use::Unnamed:
      return unnamedFilled_[place];
  }
  return false;
}

Row KeptRow::view() const {
  Row row{line, offset, {}};
  for (std::size_t i = 0; i < kColumns; ++i) row.fields[i] = fields[i];
  return row;
}

Rows readRows(std::string_view text) {
  TextSource source(text);
  RowReader reader(source);
  Rows rows;
  const ProblemWriter gather = [&rows](const Problem& problem) {
    rows.problems.push_back(problem);
  };
  for (Row row; reader.next(row, gather);) {
    KeptRow& kept = rows.rows.emplace_back();
    kept.line = row.line;
    kept.offset = row.offset;
    for (std::size_t i = 0; i < kColumns; ++i) kept.fields[i] = std::string(row.fields[i]);
  }
  return rows;
}

HorseReading readHorse(const Row& row, const CardForm& form) {
  FieldReader fields(row, form);
  Horse horse;
  HorseAnswers& a = horse.answers;
  horse.name = fields.shownAsIs(Column::Name);
  if (form.races) horse.race = fields.race();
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
  if (laidOff) {
    const std::size_t before = fields.problemCount();
    a.daysSinceLastStart = fields.number(Column::LayoffDays);
    // A spreadsheet's 0 for "no layoff" is a layoff of up to 60 days to the rules.
    constexpr float kLongestStartWithin = 30;
    if (fields.problemCount() == before && a.daysSinceLastStart <= kLongestStartWithin) {
      fields.warn(Column::LayoffDays,
                  shown(fields.field(Column::LayoffDays)) +
                      " is rated as a layoff (-1); leave it empty for a start within 30 days");
    }
  }

  HorseReading reading;
  const bool rated = !fields.hasErrors();
  reading.problems = std::move(fields).problems();
  if (rated) reading.horse = std::move(horse);
  return reading;
}

std::string csvField(std::string_view text, char delimiter) {
  const char special[] = {delimiter, '"', '\r', '\n'};
  const bool quoted =
      text.find_first_of(std::string_view(special, sizeof special)) != std::string_view::npos ||
      (!text.empty() &&
       (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t'));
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
  std::array<std::string, kRequiredColumns> fields;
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
  for (std::size_t i = 0; i < kRequiredColumns; ++i) {
    if (i > 0) row += ',';
    row += csvField(fields[i]);
  }
  return row;
}

}  // namespace veskamorlin::card
