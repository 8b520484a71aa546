#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veskamorlin::screens {

// One character cell as the terminal shows it. Colours are PC colour numbers (0-15);
// anything else is the terminal's default colour, which a PC shows as light grey on black.
struct SvgCell {
  char32_t character = U' ';
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

enum class SvgCursorShape { Block, Underline, Bar };

struct SvgCursor {
  int row = 1;  // 1-based
  int column = 1;
  bool visible = false;
  SvgCursorShape shape = SvgCursorShape::Underline;
  bool blinking = true;
};

// A text screen as an SVG picture: a fixed grid of cells in the VGA colours, blinking
// text that blinks, and the cursor where it stands.
//
// The picture stays small and regular: one black rectangle under everything, one
// rectangle per run of another background along a row, and one <text> per run of cells
// with the same foreground and blink along a row (runs of blanks only are left out).
// Each <text> starts at its first cell's left edge on the row's baseline and is
// stretched, glyphs and all, to exactly its cells' width: every glyph fills its own cell,
// so the grid holds whatever font the viewer finds and a column lines up from row to row
// however the runs are cut. Blinking text and a blinking cursor carry the class "blink".
class SvgScreen {
 public:
  static constexpr int kCellWidth = 10;
  static constexpr int kCellHeight = 20;
  // From the top of a cell to the baseline of its text.
  static constexpr int kBaseline = 16;
  // Slightly taller than the cell's advance suggests: the box-drawing glyphs of common
  // monospace fonts then reach from one row into the next, so frames show no seams.
  static constexpr int kFontSize = 17;
  // The underline cursor sits below the baseline, as the PC's lower scan lines.
  static constexpr int kUnderlineTop = 17;
  static constexpr int kUnderlineHeight = 2;
  static constexpr int kBarWidth = 2;
  // Each half of a blink, on and off.
  static constexpr int kBlinkHalfMs = 530;

  SvgScreen(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // 1-based; a place outside the screen throws std::out_of_range.
  void setCell(int row, int column, const SvgCell& cell);
  const SvgCell& cell(int row, int column) const;
  // A cursor outside the screen is not drawn.
  void setCursor(const SvgCursor& cursor) { cursor_ = cursor; }
  // The picture's <title>, for viewers that show one and for screen readers.
  void setTitle(std::string title) { title_ = std::move(title); }

  std::string svg() const;

 private:
  std::size_t index(int row, int column) const;
  void appendBackgrounds(std::string& out) const;
  void appendTexts(std::string& out) const;
  void appendCursor(std::string& out) const;

  int rows_;
  int columns_;
  std::vector<SvgCell> cells_;
  SvgCursor cursor_;
  std::string title_;
};

}  // namespace veskamorlin::screens
