#include "SvgScreen.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "cp437/Cp437.h"
#include "protocol/PcColours.h"

namespace veskamorlin::screens {
namespace {

constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

// Fonts whose box-drawing and block glyphs fill the cell, then whatever monospace the
// viewer has.
constexpr std::string_view kFontFamily =
    "'DejaVu Sans Mono', 'Cascadia Mono', Consolas, 'Liberation Mono', Menlo, 'Courier New', "
    "monospace";

int shownForeground(int colour) {
  return colour >= 0 && colour <= 15 ? colour : kLightGrey;
}

int shownBackground(int colour) {
  return colour >= 0 && colour <= 15 ? colour : kBlack;
}

std::string hexColour(int pcColour) {
  const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(pcColour)];
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
  return text;
}

// XML 1.0 has no place for control characters, surrogates or the two non-characters at
// the end of the basic plane; a cell holding one shows a blank, as an empty cell does.
char32_t drawable(char32_t character) {
  const bool allowed = (character >= 0x20 && character < 0xD800) ||
                       (character >= 0xE000 && character <= 0xFFFD) ||
                       (character >= 0x10000 && character <= 0x10FFFF);
  return allowed ? character : U' ';
}

void appendEscaped(std::string& out, char32_t character) {
  switch (character) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    default:
      appendUtf8(out, character);
  }
}

void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '&' || c == '<' || c == '>') {
      appendEscaped(out, static_cast<char32_t>(c));
    } else {
      out += c;
    }
  }
}

void appendRect(std::string& out, int x, int y, int width, int height, int colour,
                std::string_view classes = {}) {
  out += "<rect";
  if (!classes.empty()) out += " class=\"" + std::string(classes) + "\"";
  out += " x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
         hexColour(colour) + "\"/>\n";
}

}  // namespace

SvgScreen::SvgScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {
  if (rows < 1 || columns < 1) throw std::out_of_range("SvgScreen needs at least one cell");
}

std::size_t SvgScreen::index(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("SvgScreen cell " + std::to_string(row) + "," + std::to_string(column));
  }
  return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
}

void SvgScreen::setCell(int row, int column, const SvgCell& cell) {
  cells_[index(row, column)] = cell;
}

const SvgCell& SvgScreen::cell(int row, int column) const {
  return cells_[index(row, column)];
}

std::string SvgScreen::svg() const {
  const std::string width = std::to_string(columns_ * kCellWidth);
  const std::string height = std::to_string(rows_ * kCellHeight);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Blanks inside a run are cells like any other: xml:space keeps every one of them.
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
         "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"" +
         std::string(kFontFamily) + "\" font-size=\"" + std::to_string(kFontSize) +
         "\" shape-rendering=\"crispEdges\" xml:space=\"preserve\">\n";
  if (!title_.empty()) {
    out += "<title>";
    appendEscaped(out, title_);
    out += "</title>\n";
  }
  // Step timing: fully on for one half, fully off for the other, as the PC blinks.
  out += "<style>text{white-space:pre;font-variant-ligatures:none}.blink{animation:blink " +
         std::to_string(2 * kBlinkHalfMs) +
         "ms step-end infinite}@keyframes blink{50%{opacity:0}}</style>\n";
  appendBackgrounds(out);
  appendTexts(out);
  appendCursor(out);
  out += "</svg>\n";
  return out;
}

void SvgScreen::appendBackgrounds(std::string& out) const {
  appendRect(out, 0, 0, columns_ * kCellWidth, rows_ * kCellHeight, kBlack);
  for (int row = 1; row <= rows_; ++row) {
    for (int first = 1; first <= columns_;) {
      const int colour = shownBackground(cell(row, first).background);
      int end = first + 1;
      while (end <= columns_ && shownBackground(cell(row, end).background) == colour) ++end;
      if (colour != kBlack) {
        appendRect(out, (first - 1) * kCellWidth, (row - 1) * kCellHeight,
                   (end - first) * kCellWidth, kCellHeight, colour);
      }
      first = end;
    }
  }
}

void SvgScreen::appendTexts(std::string& out) const {
  for (int row = 1; row <= rows_; ++row) {
    for (int first = 1; first <= columns_;) {
      const int colour = shownForeground(cell(row, first).foreground);
      const bool blink = cell(row, first).blink;
      std::string text;
      bool blank = true;
      int end = first;
      for (; end <= columns_; ++end) {
        const SvgCell& here = cell(row, end);
        if (shownForeground(here.foreground) != colour || here.blink != blink) break;
        const char32_t character = drawable(here.character);
        if (character != U' ') blank = false;
        appendEscaped(text, character);
      }
      if (!blank) {
        out += "<text x=\"" + std::to_string((first - 1) * kCellWidth) + "\" y=\"" +
               std::to_string((row - 1) * kCellHeight + kBaseline) + "\" fill=\"" +
               hexColour(colour) + "\"";
        if (blink) out += " class=\"blink\"";
        // Stretching the spacing alone leaves each glyph as wide as the font makes it, so
        // a run's last glyph lands a fraction off the cell where a run of one glyph
        // stands: the boxes' right edges would jog at their corners.
        out += " lengthAdjust=\"spacingAndGlyphs\" textLength=\"" +
               std::to_string((end - first) * kCellWidth) + "\">" + text + "</text>\n";
      }
      first = end;
    }
  }
}

void SvgScreen::appendCursor(std::string& out) const {
  const SvgCursor& c = cursor_;
  if (!c.visible || c.row < 1 || c.row > rows_ || c.column < 1 || c.column > columns_) return;
  // The PC draws its cursor in the foreground colour of the cell it stands on.
  const int colour = shownForeground(cell(c.row, c.column).foreground);
  const int left = (c.column - 1) * kCellWidth;
  const int top = (c.row - 1) * kCellHeight;
  const std::string_view classes = c.blinking ? "cursor blink" : "cursor";
  switch (c.shape) {
    case SvgCursorShape::Underline:
      appendRect(out, left, top + kUnderlineTop, kCellWidth, kUnderlineHeight, colour, classes);
      break;
    case SvgCursorShape::Block:
      appendRect(out, left, top, kCellWidth, kCellHeight, colour, classes);
      break;
    case SvgCursorShape::Bar:
      appendRect(out, left, top, kBarWidth, kCellHeight, colour, classes);
      break;
  }
}

}  // namespace veskamorlin::screens
