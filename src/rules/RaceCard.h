#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/CardSource.h"
#include "rules/HorseRecords.h"
#include "rules/Rules.h"

namespace veskamorlin {

// A race card: one horse a row of a CSV file (RFC 4180) under a header row that names
// the columns, in any order, in either case, blanks around them aside. The fields are
// separated by commas, semicolons or tabs, whichever the header row holds most of. The
// answers of one horse, as the dialogue would take them:
//   name             the horse's name, UTF-8, at most 255 characters
//   class, speed     the Key Race's class and speed rating
//   jockey           20, 15, 10 or 0: the first jockey question answered yes (0: none)
//   todays_weight, key_race_weight
//   bullet           y or n: a bullet workout since the last race
//   finish, field    the finish position and the number of horses in the Key Race
//   distance         sprint-sprint, route-route, sprint-route or route-sprint
//   surface_changed  y or n
//   layoff_days      empty when the last start was not more than 30 days ago, else the
//                    days since it
//   race             (may be left out) the race the horse runs in, any text: a card of a
//                    day's races ranks each race's horses apart
// Numbers are read by the answers' own number scan; where the fields are separated by
// semicolons or tabs, a number written with a decimal comma is read as with the point.
// Any other column is kept as it is for the CSV and JSON output, but an unnamed one that
// holds nothing (the empty column after a trailing separator) and the columns this
// program's own output adds, which are made again; since that output may be shown on a
// terminal, a row whose kept field is no UTF-8 or holds a control character (a tab aside)
// is refused, as a name that does is.
namespace card {

enum class Column : std::size_t {
  Name,
  Class,
  Speed,
  Jockey,
  TodaysWeight,
  KeyRaceWeight,
  Bullet,
  Finish,
  Field,
  Distance,
  SurfaceChanged,
  LayoffDays,
  Race,
};
constexpr std::size_t kColumns = 13;
// Every column but the race: those a card must have, and a saved card writes.
constexpr std::size_t kRequiredColumns = 12;

// The columns' names, those of a saved card first in the order it writes them.
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "name",   "class",  "speed", "jockey",   "todays_weight",   "key_race_weight",
    "bullet", "finish", "field", "distance", "surface_changed", "layoff_days",
    "race",
};
// The columns the CSV output adds after the card's: the seven points and the rating.
constexpr std::array<std::string_view, 8> kPointsColumnNames = {
    "jockey_points",   "weight_points",  "workout_points", "finish_points",
    "distance_points", "surface_points", "layoff_points",  "rating",
};
// The header row of a saved card, without its line end.
std::string headerRow();

// The separators a card's fields may have; a comma where the header row holds none.
constexpr std::string_view kDelimiters = ",;\t";

constexpr std::size_t kMaxNameCharacters = 255;
// The UTF-8 byte order mark a card may begin with.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One complaint about the file: the line it is on (0 for the file as a whole) and what.
// A warning is for what is legal but likely meant otherwise: its horse is still rated.
struct Problem {
  std::size_t line = 0;
  std::string message;
  bool warning = false;
};
// Where problems go the moment they are found: a card of millions of bad rows is never
// held as its messages.
using ProblemWriter = std::function<void(const Problem&)>;

// One horse's row as read: its line, where it starts in the card, its fields by column,
// each where the reader holds it (valid until the reader reads on).
struct Row {
  std::size_t line = 0;
  std::uint64_t offset = 0;
  std::array<std::string_view, kColumns> fields{};
};

// One record of a CSV text as read: its fields (the first `count` of them), each in place
// in the text or, where it was quoted with its quotes doubled, in `unquoted`; or why it
// has none; and where the next begins.
struct Record {
  std::vector<std::string_view> fields;
  std::size_t count = 0;
  std::string_view broken;  // empty where it is whole
  std::size_t next = 0;
  std::size_t lineEnds = 0;  // line ends inside it and at its end
  std::string unquoted;
};
void readRecord(std::string_view text, std::size_t at, char delimiter, Record& record);

// The card's bytes in memory a stretch at a time: whole lines from a place on, read from
// the source in large pieces, so that a card is never held whole.
class CardWindow {
 public:
  explicit CardWindow(CardSource* source = nullptr) : source_(source) {}
  // The bytes from `offset` to the end of the line there (its line end included) and on
  // to the end of what is in memory; empty at the card's end. Valid until the next call.
  std::string_view linesFrom(std::uint64_t offset);

 private:
  CardSource* source_;
  std::vector<char> bytes_;
  std::uint64_t start_ = 0;  // where in the card bytes_ begins
  std::size_t filled_ = 0;
  bool atEnd_ = false;  // the card ends where the bytes do
};

// The separator of the header row that starts at `at`: the one of kDelimiters it holds
// most of outside quotes, the earlier of them where two are as many, a comma where it
// holds none.
char findDelimiter(std::string_view text, std::size_t at);

// What one of the file's columns is to the reader.
struct CardColumn {
  enum class Use : std::uint8_t {
    Rated,     // one of the columns the rating reads
    Computed,  // one the CSV output adds (its points), made again from the others
    Other,     // any other, kept for the CSV and JSON output
    Unnamed,   // no header: kept only where a row holds something in it
  };
  Use use = Use::Other;
  Column column = Column::Name;  // where Rated
  std::string header;            // as the header row names it, blanks around it trimmed
};

// What the reading of a horse's fields depends on besides the fields.
struct CardForm {
  char delimiter = ',';
  bool races = false;  // the card has a race column
};

// The rows of a card one after another, and what is wrong with the others. Rows with a
// wrong number of fields or a broken quote are left out with a problem each; a header
// without one of the columns the rating reads, or with one twice, leaves no rows at all.
// The source must outlive the reader.
class RowReader {
 public:
  RowReader() = default;
  // `delimiter`: the fields' separator; none to find it from the header row.
  explicit RowReader(CardSource& source, std::optional<char> delimiter = std::nullopt);
  // The next row that can be read, each row left out on the way handed to `problem`;
  // false at the end, where an empty card or one of its header alone is one problem more.
  bool next(Row& row, const ProblemWriter& problem);
  // The horses' rows gone through so far, those left out included.
  std::size_t rowsSeen() const { return rowsSeen_; }
  // How far into the card the reading has come, in bytes.
  std::uint64_t bytesRead() const { return at_; }
  // Once the card is read through: the row again that next gave with that offset and
  // line, and its record, every field of it. Valid until the next of them.
  const Record& readRowAt(std::uint64_t offset, std::size_t line, Row& row) const;
  const Record& recordAt(std::uint64_t offset) const;
  // The bytes of the row that starts at `offset`, its line end included; and a row read
  // from such bytes, kept elsewhere.
  std::string_view lineAt(std::uint64_t offset) const;
  const Record& readRowFrom(std::string_view line, std::size_t lineNumber, Row& row) const;

  // Once the header is read: the separator and races, the file's columns in its order,
  // and whether the column at `place` goes on to the CSV and JSON output.
  const CardForm& form() const { return form_; }
  const std::vector<CardColumn>& columns() const { return columns_; }
  bool passedOn(std::size_t place) const;

 private:
  // The record's fields into the row's columns; the record gives up their storage. False
  // where the record's fields do not fit the header's columns.
  bool place(const Record& record, Row& row) const;
  bool readHeaderRecord(const Record& record, std::size_t line, const ProblemWriter& problem);
  // A field of a column kept as it is that could act on a terminal the output goes to.
  std::optional<Problem> unsafeKeptField(const Record& record, std::size_t line) const;

  CardSource* source_ = nullptr;
  CardWindow window_;
  mutable CardWindow again_;
  std::uint64_t at_ = 0;
  std::size_t line_ = 1;
  std::optional<char> givenDelimiter_;
  CardForm form_;
  std::vector<CardColumn> columns_;
  std::vector<bool> unnamedFilled_;
  bool header_ = false;
  bool done_ = false;
  bool complained_ = false;
  std::size_t rowsRead_ = 0;
  std::size_t rowsSeen_ = 0;
  mutable Record record_;
};

// Every row of a small card and the problems, at once, each row's fields kept.
struct KeptRow {
  std::size_t line = 0;
  std::uint64_t offset = 0;
  std::array<std::string, kColumns> fields;
  Row view() const;
};
struct Rows {
  std::vector<KeptRow> rows;
  std::vector<Problem> problems;
};
Rows readRows(std::string_view text);

// A horse's answers read from its row; the problems of its fields where it has any (every
// field is checked).
struct Horse {
  std::string_view name;  // UTF-8, as written, where the row has it
  std::string_view race;  // blanks around it trimmed; empty where the card has no races
  HorseAnswers answers;
  JockeyBand jockey = JockeyBand::None;  // the answers keep only the question asked last
  FactorPoints points;                   // set when the horse is rated
};
struct HorseReading {
  std::optional<Horse> horse;
  std::vector<Problem> problems;
};
HorseReading readHorse(const Row& row, const CardForm& form = {});

// One row of a saved card, without its line end: the dialogue's answers as the columns
// have them. The name is the code page 437 text shown as UTF-8; every number is written
// so that the number scan reads back the very same single.
std::string savedRow(const HorseAnswers& answers, const FactorPoints& points);

// A field as CSV writes it: quoted where it holds the separator, a quote, a line end or
// blanks at either end.
std::string csvField(std::string_view text, char delimiter = ',');

// The shortest text that the number scan reads as exactly this single, the number
// format's own where it does.
std::string exactNumberText(float value);

}  // namespace card
}  // namespace veskamorlin
