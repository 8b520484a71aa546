#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "handicap/Handicapper.h"

namespace veskamorlin {

// The dialogue's rated horses kept in a race card, a row each, appended at the moment
// the rating is shown; the header row first where the card is new or blank. Any number
// of runs may save to one card at once.
class SavedHorses final : public RatedHorses {
 public:
  // A card as it stands when it is looked at: its first bytes, whether they are all of
  // it, and whether its last line is open (has no line end).
  struct CardLook {
    std::string_view start;
    bool startIsWhole = true;
    bool endsOpen = false;
  };
  // Looks at the card, with every other run's additions kept out until this one is made,
  // and adds the bytes that `bytesFor` makes of what it holds (nothing where they are
  // empty), durably and whole; the reason where it cannot.
  using BytesFor = std::function<std::string(const CardLook&)>;
  using Append = std::function<std::optional<std::string>(const BytesFor&)>;

  // Why the card cannot take the horses: its first line that is not blank is a header of
  // other columns; none where it can (a card of blanks or blank lines is an empty one).
  static std::optional<std::string> refusal(const CardLook& card);
  // What one horse's row adds to the card as it stands: a line end first where its last
  // line is open, the header where it has none yet, then the row and its line end.
  static std::string addition(const CardLook& card, std::string_view row);

  explicit SavedHorses(Append append);
  void rated(const HorseAnswers& answers, const FactorPoints& points) override;
  // The first addition that failed, and the horse it was for; the run goes on without
  // saving more, and says so at its end.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  Append append_;
  std::optional<std::string> failure_;
};

}  // namespace veskamorlin
