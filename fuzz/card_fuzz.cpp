// Any file as a race card: a result, never undefined behaviour or a hang. Every row is
// either rated or reported, never both; the ranking runs highest first; and nothing of
// the file reaches the terminal as a control: the table and the messages hold no control
// byte but their line ends.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "handicap/RaceField.h"

namespace veskamorlin::fuzz {
namespace {

void checkNoControls(std::string_view text, std::string_view input, const char* what) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) {
      fail(std::string(what) + " holds control byte " + std::to_string(byte), input);
    }
  }
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veskamorlin;
  using namespace veskamorlin::fuzz;
  const std::string_view input = asText(data, size);
  // The header comes first where the input asks for it, so that the rows get read.
  const std::string text = size > 0 && data[0] % 2 == 0
                               ? card::headerRow() + "\n" + std::string(input.substr(1))
                               : std::string(input);
  const card::Field field = card::rateField(text);
  std::set<std::size_t> reported;
  for (const card::Problem& problem : field.problems) {
    reported.insert(problem.line);
    checkNoControls(problem.message, input, "a message");
  }
  for (std::size_t i = 0; i < field.ranked.size(); ++i) {
    if (reported.count(field.ranked[i].line) != 0) fail("a row both rated and reported", input);
    if (i > 0 && field.ranked[i - 1].points.rating < field.ranked[i].points.rating) {
      fail("the ranking is out of order", input);
    }
  }
  if (field.ranked.empty() && field.problems.empty())
    fail("nothing rated, nothing reported", input);
  checkNoControls(card::formatField(field, card::Format::Table), input, "the table");
  card::formatField(field, card::Format::Csv);
  card::formatField(field, card::Format::Json);
  return 0;
}
