#include "rules/RaceField.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "cp437/ShownText.h"
#include "numbers/NumberFormat.h"
#include "numbers/RunError.h"
#include "rules/Rules.h"

namespace veskamorlin::card {
namespace {

// The points' columns after the input columns, and their heads in the table.
struct PointsColumn {
  std::string_view name;
  std::string_view head;
  float FactorPoints::*points;
};
constexpr PointsColumn kPointsColumns[] = {
    {"jockey_points", "Jockey", &FactorPoints::jockeyPoints},
    {"weight_points", "Weight", &FactorPoints::weightPoints},
    {"workout_points", "Workout", &FactorPoints::workoutPoints},
    {"finish_points", "Finish", &FactorPoints::finishPoints},
    {"distance_points", "Distance", &FactorPoints::distancePoints},
    {"surface_points", "Surface", &FactorPoints::surfacePoints},
    {"layoff_points", "Layoff", &FactorPoints::layoffPoints},
    {"rating", "Rating", &FactorPoints::rating},
};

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

// Characters, not bytes: the names are UTF-8.
std::size_t displayWidth(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

const std::string& nameOf(const Row& row) {
  return row.fields[static_cast<std::size_t>(Column::Name)];
}

void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
  const std::size_t shown = displayWidth(text);
  const std::size_t fill = width > shown ? width - shown : 0;
  if (!right) out.append(text);
  out.append(fill, ' ');
  if (right) out.append(text);
}

void table(const Field& field, bool inAscii, Output& output) {
  std::size_t nameWidth = std::string_view("Horse").size();
  Row row;
  for (const RatedHorse& rated : field.ranked) {
    if (inAscii) {
      field.rows.readRowAt(rated.offset, rated.line, row);
      nameWidth = std::max(nameWidth, shownInAscii(nameOf(row)).size());
    } else {
      nameWidth = std::max(nameWidth, rated.nameWidth);
    }
  }
  const std::size_t rankWidth =
      std::max<std::size_t>(4, std::to_string(field.ranked.size()).size());
  // The numbers' texts twice, for the widths and for the rows: cheaper than keeping
  // eight texts a horse.
  std::vector<std::size_t> widths;
  for (const PointsColumn& column : kPointsColumns) {
    std::size_t width = column.head.size();
    for (const RatedHorse& rated : field.ranked) {
      width = std::max(width, numberText(rated.points.*column.points).size());
    }
    widths.push_back(width);
  }
  std::string& out = output.text();
  appendPadded(out, "Rank", rankWidth, true);
  out += "  ";
  appendPadded(out, "Horse", nameWidth, false);
  for (std::size_t i = 0; i < std::size(kPointsColumns); ++i) {
    out += "  ";
    appendPadded(out, kPointsColumns[i].head, widths[i], true);
  }
  out += '\n';
  for (std::size_t rank = 0; rank < field.ranked.size(); ++rank) {
    const RatedHorse& rated = field.ranked[rank];
    field.rows.readRowAt(rated.offset, rated.line, row);
    const std::size_t lineStart = out.size();
    appendPadded(out, std::to_string(rank + 1), rankWidth, true);
    out += "  ";
    appendPadded(out, inAscii ? shownInAscii(nameOf(row)) : nameOf(row), nameWidth, false);
    for (std::size_t i = 0; i < std::size(kPointsColumns); ++i) {
      out += "  ";
      appendPadded(out, numberText(rated.points.*kPointsColumns[i].points), widths[i], true);
    }
    while (out.size() > lineStart && out.back() == ' ') out.pop_back();
    out += '\n';
    if (!output.lineDone()) return;
  }
}

void csv(const Field& field, Output& output) {
  std::string& out = output.text();
  out += headerRow();
  for (const PointsColumn& column : kPointsColumns) (out += ',') += column.name;
  out += "\r\n";
  Row row;
  for (const RatedHorse& rated : field.ranked) {
    field.rows.readRowAt(rated.offset, rated.line, row);
    for (std::size_t i = 0; i < kColumns; ++i) {
      if (i > 0) out += ',';
      out += csvField(row.fields[i]);
    }
    for (const PointsColumn& column : kPointsColumns) {
      (out += ',') += numberText(rated.points.*column.points);
    }
    out += "\r\n";
    if (!output.lineDone()) return;
  }
}

void json(const Field& field, Output& output) {
  std::string& out = output.text();
  out += '[';
  Row row;
  for (std::size_t rank = 0; rank < field.ranked.size(); ++rank) {
    const RatedHorse& rated = field.ranked[rank];
    field.rows.readRowAt(rated.offset, rated.line, row);
    out += rank == 0 ? "\n  {\"rank\": " : ",\n  {\"rank\": ";
    (out += std::to_string(rank + 1)) += ", \"line\": ";
    out += std::to_string(row.line);
    for (std::size_t i = 0; i < kColumns; ++i) {
      out += ", ";
      appendJsonString(out, kColumnNames[i]);
      out += ": ";
      appendJsonString(out, row.fields[i]);
    }
    for (const PointsColumn& column : kPointsColumns) {
      out += ", ";
      appendJsonString(out, column.name);
      (out += ": ") += jsonNumber(rated.points.*column.points);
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

Field rateField(std::string_view cardText, const ProblemWriter& problem) {
  Field field;
  field.rows = RowReader(cardText);
  const ProblemWriter counted = [&field, &problem](const Problem& found) {
    ++field.problemCount;
    problem(found);
  };
  try {
    for (Row row; field.rows.next(row, counted);) {
      field.rowsSeen = field.rows.rowsSeen();
      HorseReading reading = readHorse(row);
      for (const Problem& found : reading.problems) counted(found);
      if (!reading.horse) continue;
      if (const std::optional<std::string> overflow = rate(*reading.horse)) {
        counted({row.line, *overflow});
        continue;
      }
      field.ranked.push_back(
          {row.line, row.offset, displayWidth(nameOf(row)), reading.horse->points});
    }
    field.rowsSeen = field.rows.rowsSeen();
    std::stable_sort(
        field.ranked.begin(), field.ranked.end(),
        [](const RatedHorse& a, const RatedHorse& b) { return a.points.rating > b.points.rating; });
  } catch (const std::bad_alloc&) {
    // What was ranked goes at once, so that the failure can be told.
    std::vector<RatedHorse>().swap(field.ranked);
    field.rowsSeen = field.rows.rowsSeen();
    field.outOfMemory = true;
  }
  return field;
}

GatheredField rateField(std::string_view cardText) {
  GatheredField gathered;
  static_cast<Field&>(gathered) = rateField(
      cardText, [&gathered](const Problem& problem) { gathered.problems.push_back(problem); });
  return gathered;
}

void writeField(const Field& field, Format format, const FieldWriter& write) {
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
      table(field, format == Format::TableInAscii, output);
      break;
  }
  output.flush();
}

std::string formatField(const Field& field, Format format) {
  std::string all;
  writeField(field, format, [&all](std::string_view piece) {
    all += piece;
    return true;
  });
  return all;
}

}  // namespace veskamorlin::card
