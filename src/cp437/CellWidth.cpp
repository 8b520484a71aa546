#include "cp437/CellWidth.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cp437/CellWidthTable.h"
#include "cp437/ShownText.h"

namespace veskamorlin {
namespace {

// Printable ASCII, most of any card's text, takes one cell without a look in the table.
bool isPrintableAscii(char32_t codePoint) {
  return codePoint >= 0x20 && codePoint < 0x7f;
}

// One character of a text: its bytes and its cells.
struct Step {
  std::size_t bytes;
  std::size_t cells;
};

Step stepAt(std::string_view utf8, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(utf8[at]);
  if (byte < 0x80) return {1, isPrintableAscii(byte) ? 1u : 0u};
  const std::optional<Utf8Character> character = utf8At(utf8, at);
  if (!character) return {1, 1};
  return {character->length, static_cast<std::size_t>(cellWidth(character->codePoint))};
}

}  // namespace

int cellWidth(char32_t codePoint) {
  if (isPrintableAscii(codePoint)) return 1;
  // The first run that begins past the code point; the one before it may hold it.
  const auto* const after =
      std::upper_bound(kCellWidthRanges.begin(), kCellWidthRanges.end(), codePoint,
                       [](char32_t c, const CellWidthRange& range) { return c < range.first; });
  if (after == kCellWidthRanges.begin()) return 1;
  const CellWidthRange& range = *(after - 1);
  return codePoint <= range.last ? range.cells : 1;
}

std::size_t cellWidth(std::string_view utf8) {
  std::size_t cells = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Step step = stepAt(utf8, at);
    cells += step.cells;
    at += step.bytes;
  }
  return cells;
}

std::size_t cutToCells(std::string_view utf8, std::size_t cells) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const Step step = stepAt(utf8, at);
    if (used + step.cells > cells) break;
    used += step.cells;
    at += step.bytes;
  }
  return at;
}

}  // namespace veskamorlin
