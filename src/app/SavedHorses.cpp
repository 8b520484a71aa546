/*
 * Turns each rated horse into a CSV row and hands it to the append function, preceded by whatever
 * the card still lacks: an end to its last line, or the header. The constructor works out both
 * from the card's start, and the first successful append settles them. After a failed append,
 * later horses are ignored.
 */
#include "app/SavedHorses.h"

#include <utility>

#include "handicap/RaceCard.h"

namespace veskamorlin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The first line of a card, without a byte order mark and the line end.
std::string_view firstLine(std::string_view start) {
  if (start.starts_with(card::kByteOrderMark)) start.remove_prefix(card::kByteOrderMark.size());
  std::string_view line = start.substr(0, start.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool hasOnlyBlanks(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> SavedHorses::refusal(std::string_view start) {
  if (hasOnlyBlanks(start) || firstLine(start) == card::headerRow()) return std::nullopt;
  return "not a race card of this program's columns (its first line is not \"" + card::headerRow() +
         "\")";
}

// A card of nothing but blanks counts as new: it gets the header and is owed no line end, even
// where endsOpen is true.
SavedHorses::SavedHorses(Append append, std::string_view start, bool endsOpen)
    : append_(std::move(append)),
      headerWritten_(!hasOnlyBlanks(start)),
      lineEndOwed_(endsOpen && !hasOnlyBlanks(start)) {}

void SavedHorses::rated(const HorseAnswers& answers, const FactorPoints& points) {
  if (failure_) return;
  std::string bytes;
  if (lineEndOwed_) bytes += kLineEnd;
  if (!headerWritten_) bytes += card::headerRow() + std::string(kLineEnd);
  bytes += card::savedRow(answers, points) + std::string(kLineEnd);
  if (std::optional<std::string> error = append_(bytes)) {
    failure_ = *error;
    return;
  }
  headerWritten_ = true;
  lineEndOwed_ = false;
}

}  // namespace veskamorlin
