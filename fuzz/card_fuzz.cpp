// Any file as a race card: a result, never undefined behaviour or a hang. Every row is
// either rated or reported with an error, never both; the races come in their order and
// each runs highest first; the table's rows are as wide as each other in terminal cells,
// its races' headings no wider than the table's width; and nothing of the file reaches
// the terminal as a control: the table and the messages hold no control byte but their
// line ends, and they, the CSV and the JSON are UTF-8 with no C1 or bidirectional control
// in it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "cp437/CellWidth.h"
#include "cp437/ShownText.h"
#include "rules/RaceField.h"

namespace veskamorlin::fuzz {
namespace {

// `allowed`: the control bytes the text may hold, its line ends and, in CSV, the tabs of
// fields as written.
void checkNoControls(std::string_view text, std::string_view input, const char* what,
                     std::string_view allowed = "\n") {
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Character> character = utf8At(text, at);
    if (!character) fail(std::string(what) + " holds a byte that is no UTF-8", input);
    const char32_t c = character->codePoint;
    const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
    const bool bidi = c == 0x61c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
                      (c >= 0x2066 && c <= 0x2069);
    if ((control && allowed.find(static_cast<char>(c)) == std::string_view::npos) || bidi) {
      char code[16];
      std::snprintf(code, sizeof code, " holds U+%04X", static_cast<unsigned>(c));
      fail(what + std::string(code), input);
    }
    at += character->length;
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
  // The separator given or found, as the input's first byte asks.
  constexpr std::optional<char> kDelimiters[] = {std::nullopt, ',', ';', '\t'};
  const std::optional<char> delimiter = size > 0 ? kDelimiters[(data[0] >> 1) % 4] : std::nullopt;
  const card::GatheredField field = card::rateField(text, delimiter);
  std::set<std::size_t> reported;
  for (const card::Problem& problem : field.problems) {
    if (!problem.warning) reported.insert(problem.line);
    checkNoControls(problem.message, input, "a message");
  }
  for (std::size_t i = 0; i < field.ranked.size(); ++i) {
    if (reported.count(field.ranked[i].line) != 0) fail("a row both rated and reported", input);
    const bool sameRace = i > 0 && field.ranked[i - 1].race == field.ranked[i].race;
    if (i > 0 && field.ranked[i - 1].race > field.ranked[i].race) {
      fail("the races are out of order", input);
    }
    if (sameRace && field.ranked[i - 1].rating < field.ranked[i].rating) {
      fail("the ranking is out of order", input);
    }
  }
  if (field.ranked.empty() && field.problems.empty())
    fail("nothing rated, nothing reported", input);
  const std::string table = card::formatField(field, card::Format::Table);
  checkNoControls(table, input, "the table");
  std::optional<std::size_t> rowWidth;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    const std::string_view line(table.data() + at, end - at);
    at = end + 1;
    const std::size_t cells = cellWidth(line);
    if (line.starts_with("Race ")) {
      if (cells > card::kTableWidth) fail("a race's heading wider than the table", input);
    } else if (!line.empty()) {
      if (rowWidth && cells != *rowWidth) fail("the table's rows do not line up", input);
      rowWidth = cells;
    }
  }
  checkNoControls(card::formatField(field, card::Format::TableInAscii), input, "the ASCII table");
  checkNoControls(card::formatField(field, card::Format::Csv), input, "the CSV", "\r\n\t");
  checkNoControls(card::formatField(field, card::Format::Json), input, "the JSON");
  return 0;
}
