#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "handicap/Handicapper.h"

namespace veskamorlin {

// The dialogue's rated horses kept in a race card, a row each, appended at the moment
// the rating is shown; the header row first where the card is new.
class SavedHorses final : public RatedHorses {
 public:
  // Adds bytes to the card's end, durably; the reason where it cannot.
  using Append = std::function<std::optional<std::string>(std::string_view)>;

  // Why a card that holds `start` (its first bytes) cannot take the horses: a header of
  // other columns; none where it can.
  static std::optional<std::string> refusal(std::string_view start);

  // `start`: the card's first bytes; `endsOpen`: its last line has no line end yet.
  SavedHorses(Append append, std::string_view start, bool endsOpen);
  void rated(const HorseAnswers& answers, const FactorPoints& points) override;
  // The first addition that failed, and the horse it was for; the run goes on without
  // saving more, and says so at its end.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  Append append_;
  bool headerWritten_;
  bool lineEndOwed_;
  std::optional<std::string> failure_;
};

}  // namespace veskamorlin
