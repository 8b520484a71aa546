#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/Printer.h"
#include "console/ScreenCell.h"
#include "console/ScreenImage.h"

namespace veskamorlin {

// The 25 x 80 cell screen with its cursor, current colour and text window: the image
// that the printing changes. Pure data: what reaches a real display is the renderer's
// business.
class Screen final : public Printer, public ScreenImage {
 public:
  Screen();

  int column() const override { return column_; }
  // The window as the printing has it this moment (system text takes the whole screen).
  using Printer::textWindow;

  void putGlyph(std::uint8_t code) override { putPrintable(code); }
  void echo(std::uint8_t code) override { putPrintable(code); }
  void stepBack() override;
  void showEntry(std::string_view) override {}
  void lineEndStep() override;
  void clearScreen() override;
  void clearTextWindow() override;

  // Beeps sounded since the last call.
  unsigned takeBells();

 protected:
  void windowChanged() override;
  void cursorPlaced(int row, int column) override;
  void keyLabelsToggled() override;

 private:
  void putPrintable(std::uint8_t code);
  void scrollTextWindow();
  void blankRow(int row);
  // Every write into a row gives it a new stamp.
  void rowWritten(int row);
  void drawKeyLabelLine();
  void bell() override;
  void cursorToWindowTop() override;
  void cursorRight() override;
  void cursorLeft() override;
  void cursorUp() override;
  void cursorDown() override;

  unsigned bells_ = 0;
};

}  // namespace veskamorlin
