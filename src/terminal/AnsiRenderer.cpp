#include "terminal/AnsiRenderer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "console/Cp437.h"
#include "terminal/PcColours.h"

namespace veskamorlin {

namespace {

constexpr int kRows = Screen::kRows;
constexpr int kColumns = Screen::kColumns;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kPlainAttribute = 0x07;
// A scroll costs a region, a move, the line feeds, the region reset and a move after
// it: about two dozen bytes, so it must spare more cells than that.
constexpr int kCellsAScrollMustSave = 24;

constexpr std::string_view kCsi = "\x1b[";  // control sequence introducer

bool startsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(const char* text, std::string_view other) {
  if (text == nullptr) return false;
  const std::string_view value(text);
  return value.size() == other.size() &&
         std::equal(value.begin(), value.end(), other.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

void appendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// CSI n <final>, with the parameter left out where it is 1 (every user of this defaults
// to 1).
std::string relativeMove(int count, char final) {
  std::string move(kCsi);
  if (count != 1) move += std::to_string(count);
  move += final;
  return move;
}

std::string absoluteMove(int row, int column) {
  std::string move(kCsi);  // cursor position, CSI row;col H
  if (row != 1 || column != 1) move += std::to_string(row);
  if (column != 1) move += ';' + std::to_string(column);
  move += 'H';
  return move;
}

// The shortest way along one row from a known column.
std::string horizontalMove(int from, int to) {
  if (from == to) return {};
  if (to == 1) return "\r";                                             // carriage return: column 1
  std::string best = from < to ? relativeMove(to - from, 'C')           // cursor right
                               : relativeMove(from - to, 'D');          // cursor left
  std::string absolute = std::string(kCsi) + std::to_string(to) + 'G';  // cursor to column
  return absolute.size() < best.size() ? absolute : best;
}

std::string shortestMove(int fromRow, int fromColumn, int toRow, int toColumn) {
  std::string best = absoluteMove(toRow, toColumn);
  if (fromRow < 1 || fromColumn < 1) return best;
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (fromRow == toRow) {
    consider(horizontalMove(fromColumn, toColumn));
    return best;
  }
  const std::string vertical = toRow > fromRow ? relativeMove(toRow - fromRow, 'B')   // down
                                               : relativeMove(fromRow - toRow, 'A');  // up
  consider(vertical + horizontalMove(fromColumn, toColumn));
  // The line feed never starts on row 25 (no move goes below it), so with the region
  // reset it only moves down and never scrolls.
  if (toRow == fromRow + 1) {
    consider("\r\n" + horizontalMove(1, toColumn));  // carriage return, line feed
  }
  return best;
}

int countDifferences(const auto& target, const auto& shown) {
  int differences = 0;
  for (int column = 0; column < kColumns; ++column) {
    if (!(target[column] == shown[column])) ++differences;
  }
  return differences;
}

}  // namespace

TerminalCapabilities TerminalCapabilities::fromEnvironment(const char* term, const char* colorTerm,
                                                           const char* termProgram) {
  TerminalCapabilities capabilities;
  capabilities.truecolor =
      equalsIgnoringCase(colorTerm, "truecolor") || equalsIgnoringCase(colorTerm, "24bit");

  const bool tmux = startsWith(term, "tmux") || equalsIgnoringCase(termProgram, "tmux");
  if (term == nullptr || *term == '\0' || startsWith(term, "dumb")) {
    capabilities.cursorStyle = CursorStyle::None;
  } else if (startsWith(term, "linux")) {
    capabilities.cursorStyle = CursorStyle::LinuxConsole;
    capabilities.brightViaBold = true;
  } else if (tmux) {
    capabilities.backColorErase = false;
  } else if (startsWith(term, "screen")) {
    capabilities.backColorErase = false;
    capabilities.cursorStyle = CursorStyle::None;
  } else if (startsWith(term, "xterm-kitty")) {
    capabilities.blinks = false;
    capabilities.backColorErase = false;
  } else if (startsWith(term, "alacritty")) {
    capabilities.blinks = false;
  }
  // Inside GNU screen the outer terminal still draws the text, and its TERM_PROGRAM is
  // still there; tmux puts its own in its place.
  if (equalsIgnoringCase(termProgram, "iTerm.app")) capabilities.blinks = false;
  return capabilities;
}

AnsiRenderer::AnsiRenderer(TerminalCapabilities capabilities) : capabilities_(capabilities) {}

void AnsiRenderer::invalidate() {
  repaintNeeded_ = true;
  shown_ = Cells{};
  cursorRow_ = 0;
  cursorColumn_ = 0;
  pen_.reset();
  cursorVisible_.reset();
  cursorShape_.reset();
}

std::string AnsiRenderer::render(const Screen& screen, CursorShape cursor, bool blinkVisible) {
  std::string out;
  const Cells target = targetCells(screen, blinkVisible);
  if (repaintNeeded_) {
    repaintAll(out);
  } else {
    scrollIfWorthIt(out, target, screen.textWindow());
  }
  drawDifferences(out, target);
  placeCursor(out, screen, cursor);
  return out;
}

std::string AnsiRenderer::restore() const {
  // CAN cancels a sequence that a signal cut in half; then the attributes are reset.
  std::string out = "\x18";
  out += "\x1b[0m";  // attributes reset
  // The region reset homes the cursor, so the cursor is saved around it.
  out += "\x1b\x37";  // ESC 7: save the cursor
  out += "\x1b[r";    // scroll region: the whole terminal
  out += "\x1b\x38";  // ESC 8: restore the cursor
  switch (capabilities_.cursorStyle) {
    case TerminalCapabilities::CursorStyle::Decscusr:
      out += "\x1b[0 q";  // the terminal's default cursor shape
      break;
    case TerminalCapabilities::CursorStyle::LinuxConsole:
      out += "\x1b[?0c";  // the console's default cursor size
      break;
    case TerminalCapabilities::CursorStyle::None:
      break;
  }
  out += "\x1b[?25h";  // show the cursor
  return out;
}

AnsiRenderer::Cells AnsiRenderer::targetCells(const Screen& screen, bool blinkVisible) const {
  Cells target;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const ScreenCell& cell = screen.cell(row, column);
      ShownCell& shown = target[row - 1][column - 1];
      shown = {cell.code, cell.attribute, true};
      if (!capabilities_.blinks) {
        // The blink is ours to draw: a blank in the cell's background in the off phase.
        if ((cell.attribute & kBlinkBit) != 0 && !blinkVisible) shown.code = ' ';
        shown.attribute &= static_cast<std::uint8_t>(~kBlinkBit);
      }
    }
  }
  return target;
}

void AnsiRenderer::repaintAll(std::string& out) {
  out += "\x1b[?25l";  // hide the cursor while the screen is drawn
  cursorVisible_ = false;
  out += "\x1b[r";  // scroll region: the whole terminal
  pen_.reset();
  // The erase paints a larger terminal's surround in PC black where the terminal erases
  // in the current background, and in its own background elsewhere; either way nothing
  // stale stays. The 25 x 80 cells are all written afterwards, so none of them depends
  // on how the terminal erases.
  setPen(out, kPlainAttribute);
  out += "\x1b[H";   // cursor home
  out += "\x1b[2J";  // erase the whole terminal
  cursorRow_ = 1;
  cursorColumn_ = 1;
  shown_ = Cells{};
  repaintNeeded_ = false;
}

void AnsiRenderer::scrollIfWorthIt(std::string& out, const Cells& target, TextWindow window) {
  // The text window's own scroll, and the whole screen's scroll of the system's reports.
  const TextWindow regions[] = {window, TextWindow{1, kRows}};
  int bestSaving = kCellsAScrollMustSave;
  TextWindow bestRegion{};
  int bestCount = 0;
  std::uint8_t bestFill = kPlainAttribute;

  for (const TextWindow& region : regions) {
    const int top = region.top - 1;
    const int bottom = region.bottom - 1;
    int unscrolledCost = 0;
    for (int row = top; row <= bottom; ++row) {
      unscrolledCost += countDifferences(target[row], shown_[row]);
    }
    // A scroll can save at most what the rows would cost without it: the common case of
    // a few typed characters needs no search.
    if (unscrolledCost <= bestSaving) continue;
    for (int count = 1; count <= bottom - top; ++count) {
      // The rows a scroll brings in are blank: in the pen's background where the terminal
      // erases with it, so the pen is the commonest attribute of those rows; elsewhere in
      // the terminal's own background, which must all be written over.
      std::array<int, 256> attributeUses{};
      for (int row = bottom - count + 1; row <= bottom; ++row) {
        for (const ShownCell& cell : target[row]) ++attributeUses[cell.attribute];
      }
      const auto fill = static_cast<std::uint8_t>(
          std::max_element(attributeUses.begin(), attributeUses.end()) - attributeUses.begin());
      Row blankRow;
      blankRow.fill(ShownCell{' ', fill, true});

      int scrolledCost = 0;
      for (int row = top; row <= bottom - count; ++row) {
        scrolledCost += countDifferences(target[row], shown_[row + count]);
      }
      for (int row = bottom - count + 1; row <= bottom; ++row) {
        scrolledCost +=
            capabilities_.backColorErase ? countDifferences(target[row], blankRow) : kColumns;
      }
      if (unscrolledCost - scrolledCost > bestSaving) {
        bestSaving = unscrolledCost - scrolledCost;
        bestRegion = region;
        bestCount = count;
        bestFill = fill;
      }
    }
  }
  if (bestCount == 0) return;

  if (capabilities_.backColorErase) setPen(out, bestFill);
  out += kCsi;  // scroll region, CSI top;bottom r
  appendNumber(out, bestRegion.top);
  out += ';';
  appendNumber(out, bestRegion.bottom);
  out += 'r';
  // A line feed on the region's bottom row scrolls the region up on every VT100-style
  // terminal, including those without CSI S.
  out += absoluteMove(bestRegion.bottom, 1);
  out.append(static_cast<std::size_t>(bestCount), '\n');  // line feeds
  out += "\x1b[r";  // scroll region: the whole terminal (this homes the cursor)
  cursorRow_ = 0;
  cursorColumn_ = 0;

  const int top = bestRegion.top - 1;
  const int bottom = bestRegion.bottom - 1;
  for (int row = top; row <= bottom - bestCount; ++row) shown_[row] = shown_[row + bestCount];
  const ShownCell broughtIn =
      capabilities_.backColorErase ? ShownCell{' ', bestFill, true} : ShownCell{};
  for (int row = bottom - bestCount + 1; row <= bottom; ++row) shown_[row].fill(broughtIn);
}

void AnsiRenderer::drawDifferences(std::string& out, const Cells& target) {
  for (int row = 1; row <= kRows; ++row) {
    const Row& wanted = target[row - 1];
    const Row& shown = shown_[row - 1];
    for (int column = 1; column <= kColumns; ++column) {
      if (wanted[column - 1] == shown[column - 1]) continue;
      // A few unchanged cells in the pen's colours are cheaper to write again than a move
      // over them.
      if (cursorRow_ == row && cursorColumn_ >= 1 && cursorColumn_ < column && pen_) {
        std::string gap;
        bool samePen = true;
        for (int between = cursorColumn_; between < column && samePen; ++between) {
          samePen = wanted[between - 1].attribute == *pen_;
          appendCp437AsUtf8(gap, wanted[between - 1].code);
        }
        if (samePen && gap.size() <= shortestMove(row, cursorColumn_, row, column).size()) {
          for (int between = cursorColumn_; between < column; ++between) {
            writeCell(out, row, between, wanted[between - 1]);
          }
        }
      }
      writeCell(out, row, column, wanted[column - 1]);
    }
  }
}

void AnsiRenderer::writeCell(std::string& out, int row, int column, const ShownCell& cell) {
  moveTo(out, row, column);
  setPen(out, cell.attribute);
  appendCp437AsUtf8(out, cell.code);
  shown_[row - 1][column - 1] = cell;
  if (column < kColumns) {
    cursorColumn_ = column + 1;
  } else {
    // Past column 80 the cursor waits to wrap; the next move must be absolute.
    cursorRow_ = 0;
    cursorColumn_ = 0;
  }
}

void AnsiRenderer::moveTo(std::string& out, int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  out += shortestMove(cursorRow_, cursorColumn_, row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void AnsiRenderer::setPen(std::string& out, std::uint8_t attribute) {
  if (pen_ == attribute) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = capabilities_.blinks && (attribute & kBlinkBit) != 0;
  const bool boldUsed = capabilities_.brightViaBold && !capabilities_.truecolor;
  const bool bold = boldUsed && foreground >= 8;

  std::string parameters;
  auto separate = [&parameters]() -> std::string& {
    if (!parameters.empty()) parameters += ';';
    return parameters;
  };
  if (!pen_) {
    separate() += "0";  // reset
    if (bold) separate() += "1";
    if (blink) separate() += "5";
    appendColour(separate(), foreground, false);
    appendColour(separate(), background, true);
  } else {
    const int shownForeground = *pen_ & 0x0F;
    const int shownBackground = (*pen_ >> 4) & 0x07;
    const bool shownBlink = capabilities_.blinks && (*pen_ & kBlinkBit) != 0;
    const bool shownBold = boldUsed && shownForeground >= 8;
    if (bold != shownBold) separate() += bold ? "1" : "22";     // bold on / off
    if (blink != shownBlink) separate() += blink ? "5" : "25";  // blink on / off
    const bool sameColour =
        boldUsed ? (foreground & 7) == (shownForeground & 7) : foreground == shownForeground;
    if (!sameColour) appendColour(separate(), foreground, false);
    if (background != shownBackground) appendColour(separate(), background, true);
  }
  if (!parameters.empty()) {
    out += kCsi;  // select graphic rendition, CSI ... m
    out += parameters;
    out += 'm';
  }
  pen_ = attribute;
}

void AnsiRenderer::appendColour(std::string& out, int pcColour, bool background) const {
  if (capabilities_.truecolor) {
    const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(pcColour)];
    out += background ? "48;2;" : "38;2;";  // direct colour background / foreground
    appendNumber(out, rgb.red);
    out += ';';
    appendNumber(out, rgb.green);
    out += ';';
    appendNumber(out, rgb.blue);
    return;
  }
  const int ansi = swapRedAndBlue(pcColour);
  if (background) {
    appendNumber(out, 40 + ansi);  // background 40-47
  } else if (ansi < 8) {
    appendNumber(out, 30 + ansi);  // foreground 30-37
  } else {
    // Bright: 90-97, or 30-37 under the bold that setPen adds.
    appendNumber(out, (capabilities_.brightViaBold ? 30 : 90) + ansi - 8);
  }
}

void AnsiRenderer::placeCursor(std::string& out, const Screen& screen, CursorShape cursor) {
  // Column 81 stands past the row's end, where the next character will not go; the
  // cursor shows on the row's last cell, next to what was just written.
  moveTo(out, screen.row(), std::min(screen.column(), kColumns));
  if (cursor == CursorShape::Hidden) {
    if (cursorVisible_ != false) out += "\x1b[?25l";  // hide the cursor
    cursorVisible_ = false;
    return;
  }
  if (cursorShape_ != cursor) {
    const bool linuxConsole =
        capabilities_.cursorStyle == TerminalCapabilities::CursorStyle::LinuxConsole;
    switch (capabilities_.cursorStyle) {
      case TerminalCapabilities::CursorStyle::None:
        break;
      case TerminalCapabilities::CursorStyle::Decscusr:
      case TerminalCapabilities::CursorStyle::LinuxConsole:
        if (cursor == CursorShape::Underline) {
          out += linuxConsole ? "\x1b[?2c"   // underline cursor (Linux console)
                              : "\x1b[3 q";  // blinking underline cursor
        } else if (cursor == CursorShape::HalfBlock) {
          out += linuxConsole ? "\x1b[?4c"   // lower-half cursor (Linux console)
                              : "\x1b[1 q";  // blinking block cursor
        } else {
          out += linuxConsole ? "\x1b[?0c"   // the console's default cursor
                              : "\x1b[0 q";  // the terminal's default cursor
        }
        break;
    }
    cursorShape_ = cursor;
  }
  if (cursorVisible_ != true) out += "\x1b[?25h";  // show the cursor
  cursorVisible_ = true;
}

}  // namespace veskamorlin
