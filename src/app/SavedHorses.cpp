#include "app/SavedHorses.h"

#include <string>
#include <utility>

#include "rules/RaceCard.h"

namespace veskamorlin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// What a blank line holds, as the card's reader skips it.
constexpr std::string_view kBlanks = " \t\r";

// The first line of a card that is not blank, without its line end; none where the
// start holds only blank lines (and a byte order mark).
std::optional<std::string_view> firstFilledLine(std::string_view start) {
  if (start.starts_with(card::kByteOrderMark)) start.remove_prefix(card::kByteOrderMark.size());
  while (!start.empty()) {
    const std::size_t end = start.find('\n');
    std::string_view line = start.substr(0, end);
    if (line.find_first_not_of(kBlanks) != std::string_view::npos) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      return line;
    }
    start.remove_prefix(end == std::string_view::npos ? start.size() : end + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SavedHorses::refusal(const CardLook& card) {
  const std::optional<std::string_view> line = firstFilledLine(card.start);
  if (!line) {
    if (card.startIsWhole) return std::nullopt;
    return "not a race card of this program's columns (its first " +
           std::to_string(card.start.size() / 1024) + " KB hold nothing but blanks)";
  }
  if (*line == card::headerRow()) return std::nullopt;
  return "not a race card of this program's columns (its first line that is not blank is not \"" +
         card::headerRow() + "\")";
}

std::string SavedHorses::addition(const CardLook& card, std::string_view row) {
  std::string bytes;
  if (card.endsOpen) bytes += kLineEnd;
  if (!firstFilledLine(card.start)) bytes += card::headerRow() + std::string(kLineEnd);
  bytes += row;
  bytes += kLineEnd;
  return bytes;
}

SavedHorses::SavedHorses(Append append) : append_(std::move(append)) {}

void SavedHorses::rated(const HorseAnswers& answers, const FactorPoints& points) {
  if (failure_) return;
  const std::string row = card::savedRow(answers, points);
  // The card may have changed since the opening (another run saved to it, it was
  // emptied): the header and the line end owed are judged as it stands now.
  std::optional<std::string> refused;
  const std::optional<std::string> error = append_([&](const CardLook& card) {
    refused = refusal(card);
    return refused ? std::string() : addition(card, row);
  });
  if (refused) {
    failure_ = std::move(refused);
  } else if (error) {
    failure_ = *error;
  }
}

}  // namespace veskamorlin
