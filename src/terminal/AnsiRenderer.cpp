#include "terminal/AnsiRenderer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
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
// Erasing a row costs a move, a colour and the erase itself.
constexpr int kCellsAnEraseMustSave = 10;

bool looksBlank(const ScreenCell& cell) {
  // Codes 0, 32 and 255 all show as a blank; only a background colour would show.
  return (cell.code == 0 || cell.code == ' ' || cell.code == 255) && (cell.attribute & 0x70) == 0;
}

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
  // The line feed never starts on the last row shown (no move goes below it), so with the
  // region reset it only moves down and never scrolls.
  if (toRow == fromRow + 1) {
    consider("\r\n" + horizontalMove(1, toColumn));  // carriage return, line feed
  }
  return best;
}

// DECSCUSR with the style found at the start (0: the terminal's default).
std::string originalCursorStyleSequence(int style) {
  std::string out(kCsi);  // cursor style, CSI n SP q
  out += std::to_string(std::clamp(style, 0, 6));
  out += " q";
  return out;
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

void AnsiRenderer::setTerminalSize(int rows, int columns) {
  const int rowsShown = std::clamp(rows, kFewestRows, kRows);
  if (rows != terminalRows_ || columns != terminalColumns_ || rowsShown != rowsShown_) {
    invalidate();
  }
  terminalRows_ = rows;
  terminalColumns_ = columns;
  rowsShown_ = rowsShown;
}

std::string AnsiRenderer::start() const {
  // The rows brought in at the bottom are in the terminal's own colours.
  std::string out = "\x1b[0m";  // attributes reset
  out += "\x1b\x37";            // ESC 7: save the cursor
  out += "\x1b[r";              // scroll region: the whole terminal (this homes the cursor)
  out += "\x1b\x38";            // ESC 8: restore the cursor
  // As many line feeds as the terminal has rows, from the cursor's row: those below it
  // move the cursor to the bottom, the rest scroll every row down to the cursor's up
  // into the scrollback. The rows below the cursor come up, blank as a rule.
  out.append(static_cast<std::size_t>(std::max(terminalRows_, 1)), '\n');  // line feeds
  return out;
}

std::string AnsiRenderer::sizeNotice(int rows, int columns) {
  char size[64];
  std::snprintf(size, sizeof size, "This window is %d x %d.", columns, rows);
  const std::string lines[] = {"VESKAMORLIN needs a window", "of at least 80 x 24.", size,
                               "Please make it larger.", "Keys are ignored until then."};
  // Plain colours, no cursor, the whole window erased.
  std::string out = "\x1b[0m\x1b[?25l\x1b[H\x1b[J";  // reset, hide cursor, home, erase
  for (int i = 0; i < static_cast<int>(std::size(lines)) && i < rows; ++i) {
    out += absoluteMove(i + 1, 1);
    out += lines[i].substr(0, static_cast<std::size_t>(std::max(columns, 0)));
  }
  return out;
}

std::string AnsiRenderer::cursorStyleQuery() const {
  if (capabilities_.cursorStyle != TerminalCapabilities::CursorStyle::Decscusr) return {};
  std::string out = "\x1bP$q q\x1b\\";  // DECRQSS: request the DECSCUSR setting
  out += "\x1b[c";                      // primary device attributes request
  return out;
}

std::string AnsiRenderer::growRequest(int rows, int columns) {
  std::string out(kCsi);  // window manipulation, CSI 8;rows;columns t: resize the text area
  out += "8;" + std::to_string(std::max(rows, kRows)) + ";" +
         std::to_string(std::max(columns, kColumns)) + "t";
  return out;
}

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
  const int firstRow = firstRowFor(screen, cursor);
  if (firstRow != firstRow_) {
    // Every row moves by one: drawn afresh, since scrolling the whole terminal would put
    // the top row into the scrollback.
    invalidate();
    firstRow_ = firstRow;
  }
  const Cells target = targetCells(screen, blinkVisible);
  if (repaintNeeded_) {
    repaintAll(out);
  } else {
    scrollIfWorthIt(out, target, screen.textWindow());
  }
  eraseIfWorthIt(out, target);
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
  // The PC's colours go from everything the shell will write on.
  out += "\x1b[J";  // erase from the cursor to the end, in the terminal's own colours
  switch (capabilities_.cursorStyle) {
    case TerminalCapabilities::CursorStyle::Decscusr:
      out += originalCursorStyleSequence(originalCursorStyle_);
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

int AnsiRenderer::firstRowFor(const Screen& screen, CursorShape cursor) const {
  if (rowsShown_ == kRows) return 1;
  // The cursor must be seen where it is shown; otherwise row 25 is worth its place only
  // when it holds something.
  if (cursor != CursorShape::Hidden && screen.row() == 1) return 1;
  if (cursor != CursorShape::Hidden && screen.row() == kRows) return kRows - rowsShown_ + 1;
  for (int column = 1; column <= kColumns; ++column) {
    if (!looksBlank(screen.cell(kRows, column))) return kRows - rowsShown_ + 1;
  }
  return 1;
}

AnsiRenderer::Cells AnsiRenderer::targetCells(const Screen& screen, bool blinkVisible) const {
  Cells target;
  for (int row = 1; row <= rowsShown_; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const ScreenCell& cell = screen.cell(row + firstRow_ - 1, column);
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
  // A larger terminal's surround stays in the terminal's own colours; the screen's cells
  // are all drawn afterwards. Erasing from the home position instead of the whole
  // display keeps terminals that save an erased display in the scrollback from doing so.
  out += "\x1b[0m";  // attributes reset
  pen_.reset();
  out += "\x1b[H";  // cursor home
  out += "\x1b[J";  // erase from the cursor to the end
  cursorRow_ = 1;
  cursorColumn_ = 1;
  shown_ = Cells{};
  repaintNeeded_ = false;
}

void AnsiRenderer::scrollIfWorthIt(std::string& out, const Cells& target, TextWindow window) {
  // The text window's own scroll, in the terminal's rows. A region that begins on the
  // terminal's row 1 would send its top row into the scrollback: such rows are drawn
  // instead.
  const TextWindow region{window.top - firstRow_ + 1, window.bottom - firstRow_ + 1};
  if (region.top < 2 || region.bottom > rowsShown_ || region.bottom <= region.top) return;
  const int top = region.top - 1;
  const int bottom = region.bottom - 1;
  int unscrolledCost = 0;
  for (int row = top; row <= bottom; ++row) {
    unscrolledCost += countDifferences(target[row], shown_[row]);
  }
  int bestSaving = kCellsAScrollMustSave;
  // A scroll can save at most what the rows would cost without it: the common case of a
  // few typed characters needs no search.
  if (unscrolledCost <= bestSaving) return;
  int bestCount = 0;
  std::uint8_t bestFill = kPlainAttribute;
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
      bestCount = count;
      bestFill = fill;
    }
  }
  if (bestCount == 0) return;

  if (capabilities_.backColorErase) setPen(out, bestFill);
  out += kCsi;  // scroll region, CSI top;bottom r
  appendNumber(out, region.top);
  out += ';';
  appendNumber(out, region.bottom);
  out += 'r';
  // A line feed on the region's bottom row scrolls the region up on every VT100-style
  // terminal, including those without CSI S.
  out += absoluteMove(region.bottom, 1);
  out.append(static_cast<std::size_t>(bestCount), '\n');  // line feeds
  out += "\x1b[r";  // scroll region: the whole terminal (this homes the cursor)
  cursorRow_ = 0;
  cursorColumn_ = 0;

  for (int row = top; row <= bottom - bestCount; ++row) shown_[row] = shown_[row + bestCount];
  const ShownCell broughtIn =
      capabilities_.backColorErase ? ShownCell{' ', bestFill, true} : ShownCell{};
  for (int row = bottom - bestCount + 1; row <= bottom; ++row) shown_[row].fill(broughtIn);
}

void AnsiRenderer::eraseIfWorthIt(std::string& out, const Cells& target) {
  // An erase blanks in the pen's background only where the terminal erases that way.
  if (!capabilities_.backColorErase) return;
  // For each row, the blank that an erase would leave, where it pays.
  std::array<std::optional<std::uint8_t>, kRows> fills{};
  for (int row = 1; row <= rowsShown_; ++row) {
    const Row& wanted = target[row - 1];
    std::array<int, 256> blankUses{};
    for (const ShownCell& cell : wanted) {
      if (cell.code == ' ') ++blankUses[cell.attribute];
    }
    const auto fill = static_cast<std::uint8_t>(
        std::max_element(blankUses.begin(), blankUses.end()) - blankUses.begin());
    if (blankUses[fill] == 0) continue;
    Row blank;
    blank.fill(ShownCell{' ', fill, true});
    const int saving = countDifferences(wanted, shown_[row - 1]) - countDifferences(wanted, blank);
    if (saving > kCellsAnEraseMustSave) fills[static_cast<std::size_t>(row - 1)] = fill;
  }
  const bool terminalIsTheScreen = terminalRows_ == rowsShown_ && terminalColumns_ == kColumns;
  for (int row = 1; row <= rowsShown_; ++row) {
    const auto fill = fills[static_cast<std::size_t>(row - 1)];
    if (!fill) continue;
    moveTo(out, row, 1);
    setPen(out, *fill);
    // Several rows down to the bottom, all to be erased in the same blank or showing it
    // already, go at once.
    Row blank;
    blank.fill(ShownCell{' ', *fill, true});
    bool toTheEnd = terminalIsTheScreen && row < rowsShown_;
    for (int below = row + 1; below <= rowsShown_ && toTheEnd; ++below) {
      toTheEnd = fills[static_cast<std::size_t>(below - 1)] == fill ||
                 (target[below - 1] == blank && shown_[below - 1] == blank);
    }
    const int lastRow = toTheEnd ? rowsShown_ : row;
    if (toTheEnd) {
      out += "\x1b[J";  // erase from the cursor to the end
    } else if (terminalColumns_ == kColumns) {
      out += "\x1b[K";  // erase the row from the cursor
    } else {
      out += "\x1b[80X";  // erase 80 characters from the cursor
    }
    for (int erased = row; erased <= lastRow; ++erased) {
      shown_[erased - 1].fill(ShownCell{' ', *fill, true});
    }
    row = lastRow;
  }
}

void AnsiRenderer::drawDifferences(std::string& out, const Cells& target) {
  for (int row = 1; row <= rowsShown_; ++row) {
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
  int row = std::clamp(screen.row() - firstRow_ + 1, 1, rowsShown_);
  int column = screen.column();
  if (column > kColumns) {
    // Column 81 stands past the row's end. While an entry waits the cursor shows on the
    // row's last cell, next to what was just typed; otherwise it stands where the next
    // character goes, so that the erase of the restore keeps that last cell.
    const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
    if (entry || row == rowsShown_) {
      column = kColumns;
    } else {
      ++row;
      column = 1;
    }
  }
  moveTo(out, row, column);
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
          out += linuxConsole ? "\x1b[?0c"  // the console's default cursor
                              : originalCursorStyleSequence(originalCursorStyle_);
        }
        break;
    }
    cursorShape_ = cursor;
  }
  if (cursorVisible_ != true) out += "\x1b[?25h";  // show the cursor
  cursorVisible_ = true;
}

}  // namespace veskamorlin
