#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/HorseRecords.h"
#include "rules/Rules.h"

namespace veskamorlin {

// A race card: one horse a row of a CSV file (RFC 4180) under a header row that names
// the columns, in any order. The answers of one horse, as the dialogue would take them:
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
// Numbers are read by the answers' own number scan.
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
};
constexpr std::size_t kColumns = 12;

// The columns' names in the order a saved card writes them.
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "name",   "class",  "speed", "jockey",   "todays_weight",   "key_race_weight",
    "bullet", "finish", "field", "distance", "surface_changed", "layoff_days",
};
// The header row of a saved card, without its line end.
std::string headerRow();

constexpr std::size_t kMaxNameCharacters = 255;
// The UTF-8 byte order mark a card may begin with.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One complaint about the file: the line it is on (0 for the file as a whole) and what.
struct Problem {
  std::size_t line = 0;
  std::string message;
};
// Where problems go the moment they are found: a card of millions of bad rows is never
// held as its messages.
using ProblemWriter = std::function<void(const Problem&)>;

// One horse's row as written: its line, where it starts in the text, its fields by
// column.
struct Row {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::array<std::string, kColumns> fields;
};

// One record of a CSV text as read: its fields (the first `count` of them; the others
// keep their storage for the next record), or why it has none, and where the next begins.
struct Record {
  std::vector<std::string> fields;
  std::size_t count = 0;
  std::optional<std::string> broken;
  std::size_t next = 0;
  std::size_t lineEnds = 0;  // line ends inside it and at its end
};
void readRecord(std::string_view text, std::size_t at, Record& record);

// The rows of a card one after another, and what is wrong with the others. Rows with a
// wrong number of fields or a broken quote are left out with a problem each; a header
// that is not one of every column (a name unknown, missing or twice) leaves no rows at
// all. The text must outlive the reader.
class RowReader {
 public:
  explicit RowReader(std::string_view text);
  // The next row that can be read, each row left out on the way handed to `problem`;
  // false at the end, where an empty card or one of its header alone is one problem more.
  bool next(Row& row, const ProblemWriter& problem);
  // The horses' rows gone through so far, those left out included.
  std::size_t rowsSeen() const { return rowsSeen_; }
  // The row again that next gave with that offset and line.
  void readRowAt(std::size_t offset, std::size_t line, Row& row) const;

 private:
  // The record's fields into the row's columns; the record gives up their storage.
  bool fill(Record& record, Row& row) const;

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::array<Column, kColumns> columns_{};
  bool header_ = false;
  bool done_ = false;
  bool complained_ = false;
  std::size_t rowsRead_ = 0;
  std::size_t rowsSeen_ = 0;
  mutable Record record_;
};

// Every row of a card and the problems, at once.
struct Rows {
  std::vector<Row> rows;
  std::vector<Problem> problems;
};
Rows readRows(std::string_view text);

// A horse's answers read from its row; the problems of its fields where it has any (every
// field is checked).
struct Horse {
  std::string name;  // UTF-8, as written
  HorseAnswers answers;
  JockeyBand jockey = JockeyBand::None;  // the answers keep only the question asked last
  FactorPoints points;                   // set when the horse is rated
};
struct HorseReading {
  std::optional<Horse> horse;
  std::vector<Problem> problems;
};
HorseReading readHorse(const Row& row);

// One row of a saved card, without its line end: the dialogue's answers as the columns
// have them. The name is the code page 437 text shown as UTF-8; every number is written
// so that the number scan reads back the very same single.
std::string savedRow(const HorseAnswers& answers, const FactorPoints& points);

// A field as CSV writes it: quoted where it holds a comma, a quote, a line end or blanks
// at either end.
std::string csvField(std::string_view text);

// The shortest text that the number scan reads as exactly this single, the number
// format's own where it does.
std::string exactNumberText(float value);

}  // namespace card
}  // namespace veskamorlin
