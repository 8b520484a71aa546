#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/Printer.h"
#include "console/ScreenCell.h"

namespace veskamorlin {

// The 25 x 80 cell screen with its cursor, current colour and text window. Pure data:
// what reaches a real display is the renderer's business.
class Screen final : public Printer {
 public:
  static constexpr std::size_t kCells = std::size_t{kRows} * kColumns;

  Screen();

  // Rows 1 to 25, columns 1 to 80.
  const ScreenCell& cell(int row, int column) const { return cells_[index(row, column)]; }
  // Every cell, row after row: for comparisons of whole screens.
  const std::array<ScreenCell, kCells>& cells() const { return cells_; }
  int row() const { return row_; }
  int column() const override { return column_; }

  void putGlyph(std::uint8_t code) override { putPrintable(code); }
  // One cell back; from column 1 to column 80 of the row above.
  void stepBack();
  void lineEndStep() override;
  void clearScreen() override;
  void clearTextWindow() override;

  // Beeps sounded since the last call.
  unsigned takeBells();

  // How often the text window has scrolled up one row, and how often the window itself
  // was set, since the screen was made: counters that only grow, so that a display can
  // tell from two readings how far the window moved in between (a scroll it can repeat
  // on the terminal instead of drawing the rows again).
  unsigned windowScrolls() const { return windowScrolls_; }
  unsigned windowSettings() const { return windowSettings_; }

 protected:
  void windowChanged() override;
  void cursorPlaced(int row, int column) override;
  void keyLabelsToggled() override;

 private:
  static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }

  void putPrintable(std::uint8_t code);
  void scrollTextWindow();
  void blankRow(int row);
  void drawKeyLabelLine();
  void bell() override;
  void cursorToWindowTop() override;
  void cursorRight() override;
  void cursorLeft() override;
  void cursorUp() override;
  void cursorDown() override;

  std::array<ScreenCell, kCells> cells_{};
  int row_ = 1;
  // 81 means a character was just written in column 80; the move down waits for the
  // next character or a line end.
  int column_ = 1;
  unsigned bells_ = 0;
  unsigned windowScrolls_ = 0;
  unsigned windowSettings_ = 0;
};

}  // namespace veskamorlin
