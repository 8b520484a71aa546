#include "protocol/AnsiWriter.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "cp437/Cp437.h"
#include "protocol/PcColours.h"

namespace veskamorlin {
namespace {

constexpr int kColumns = Screen::kColumns;
// The keyboard protocol's flags pushed ("disambiguate") and xterm's key modifiers at
// level 2; then popped, and the key modifiers at their initial setting.
constexpr std::string_view kKeyboardProtocolOn = "\x1b[>1u";   // flags pushed: disambiguate
constexpr std::string_view kKeyboardProtocolOff = "\x1b[<u";   // flags popped
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";  // key modifiers at level 2
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";   // key modifiers as they were
// OSC 112: the terminal's own cursor colour again.
constexpr std::string_view kCursorColourReset = "\x1b]112\x07";
constexpr std::string_view kCsi = "\x1b[";  // control sequence introducer
// The scroll region back to the whole terminal with the cursor where it was: the reset
// homes the cursor, so ESC 7 and ESC 8 save and restore it around it.
constexpr std::string_view kRegionResetInPlace = "\x1b\x37\x1b[r\x1b\x38";
// The whole terminal erased, the cursor left at the top left. Never an erase below that
// starts at the top left: tmux and GNU screen take that for a clear and put what the
// terminal showed into its history.
constexpr std::string_view kEraseAll =
    "\x1b[2H"  // cursor to row 2
    "\x1b[J"   // erase from the cursor to the end
    "\x1b[H"   // cursor home
    "\x1b[K";  // erase the row from the cursor
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";  // the user's screen back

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
  if (to == 1) return "\r";  // carriage return: column 1
  if (from > to && from - to <= 2) return std::string(static_cast<std::size_t>(from - to), '\b');
  std::string best = from < to ? relativeMove(to - from, 'C')           // cursor right
                               : relativeMove(from - to, 'D');          // cursor left
  std::string absolute = std::string(kCsi) + std::to_string(to) + 'G';  // cursor to column
  return absolute.size() < best.size() ? absolute : best;
}

void consider(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

}  // namespace

AnsiWriter::AnsiWriter(TerminalCapabilities capabilities)
    : capabilities_(std::move(capabilities)) {}

void AnsiWriter::setTerminalSize(int rows, int columns) {
  terminalRows_ = rows;
  terminalColumns_ = columns;
}

std::string AnsiWriter::take() {
  return std::exchange(out_, {});
}

void AnsiWriter::forget() {
  row_ = 0;
  column_ = 0;
  pendingWrap_ = false;
  pen_.reset();
  cursorVisible_.reset();
  cursorShape_.reset();
}

void AnsiWriter::clearAll(std::optional<std::uint8_t> fill) {
  out_ += "\x1b[?25l";  // hide the cursor while the screen is drawn
  cursorVisible_ = false;
  out_ += "\x1b[r";  // scroll region: the whole terminal
  pen_.reset();
  if (fill) {
    setPen(*fill);
  } else {
    out_ += "\x1b[0m";  // attributes reset: the surround in the terminal's own colours
  }
  if (capabilities_.alternateScreen && !clearedOnce_) {
    // Where the alternate screen was refused (xterm's titeInhibit, GNU screen without its
    // altscreen option) this first erase is on the user's screen: from the top left, the
    // terminals that keep a history put the user's lines there instead of losing them.
    out_ += "\x1b[H";  // cursor home
    out_ += "\x1b[J";  // erase from the cursor to the end
  } else {
    out_ += kEraseAll;
  }
  clearedOnce_ = true;
  if (!fill) pen_.reset();
  row_ = 1;
  column_ = 1;
  pendingWrap_ = false;
}

void AnsiWriter::scroll(const ScrollStep& scroll) {
  if (terminalColumns_ > kColumns) {
    // The rows come in blank across the whole width: in the terminal's own colours, so
    // that the surround keeps them.
    out_ += "\x1b[0m";  // attributes reset
    pen_.reset();
  } else if (capabilities_.backColorErase) {
    usePenFor(ShownCell{' ', scroll.fill, true});
  }
  out_ += kCsi;  // scroll region, CSI top;bottom r
  out_ += std::to_string(scroll.top) + ';' + std::to_string(scroll.bottom) + 'r';
  // A line feed on the region's bottom row scrolls the region up on every VT100-style
  // terminal, including those without CSI S.
  out_ += absoluteMove(scroll.bottom, 1);
  out_.append(static_cast<std::size_t>(scroll.count), '\n');  // line feeds
  out_ += "\x1b[r";  // scroll region: the whole terminal (this homes the cursor)
  row_ = 1;
  column_ = 1;
  pendingWrap_ = false;
}

void AnsiWriter::erase(const EraseStep& erase) {
  usePenFor(ShownCell{' ', erase.fill, true});
  if (erase.lastRow > erase.row && erase.row == 1) {
    out_ += kEraseAll;
    row_ = 1;
    column_ = 1;
    pendingWrap_ = false;
    return;
  }
  moveTo(erase.row, 1);
  if (erase.lastRow > erase.row) {
    out_ += "\x1b[J";  // erase from the cursor to the end
  } else if (terminalColumns_ == kColumns) {
    out_ += "\x1b[K";  // erase the row from the cursor
  } else {
    out_ += "\x1b[80X";  // erase 80 characters from the cursor
  }
}

void AnsiWriter::shift(const ShiftStep& shift) {
  moveTo(shift.row, shift.column);
  if (shift.count > 0) {
    out_ += relativeMove(shift.count, '@');  // insert characters
    if (terminalColumns_ > kColumns) {
      // What went past column 80 stands in the surround now: blanked in the terminal's
      // own colours.
      moveTo(shift.row, kColumns + 1);
      out_ += "\x1b[0m";  // attributes reset
      pen_.reset();
      out_ += relativeMove(shift.count, 'X');  // erase characters
    }
    return;
  }
  if (capabilities_.backColorErase) usePenFor(ShownCell{' ', shift.fill, true});
  out_ += relativeMove(-shift.count, 'P');  // delete characters
}

void AnsiWriter::writeRun(const CellRun& run, const FrameRow& target) {
  const int row = run.row;
  const int first = run.first;
  const int last = run.last;
  // Waiting to wrap, the cursor still stands on column 80 of the row above: only a glyph
  // goes on from there, so a run with none (the erase of a row's rest alone) is moved to.
  if (pendingWrap_ && row == row_ + 1 && first == 1 && first <= last) {
    // The terminal's own wrap takes the glyph to column 1 of this row.
    row_ = row;
    column_ = 1;
    pendingWrap_ = false;
  }
  moveAlong(row, first, target);
  for (int column = first; column <= last; ++column) {
    const ShownCell& cell = target[static_cast<std::size_t>(column - 1)];
    usePenFor(cell);
    putGlyph(row, column, cell.code);
    if (capabilities_.repeatsGlyphs) column += repeatGlyph(column, last, target);
  }
  // A run that ends in column 80 has no rest: an erase there would take that glyph (the
  // cursor waits on it) or, on a wider terminal, blank the surround in the pen's colours.
  if (run.eraseRest && last < kColumns) {
    usePenFor(ShownCell{' ', *run.eraseRest, true});
    out_ += terminalColumns_ == kColumns
                ? std::string("\x1b[K")                // erase the row from the cursor
                : relativeMove(kColumns - last, 'X');  // erase characters, CSI n X
  }
}

void AnsiWriter::moveAlong(int row, int column, const FrameRow& target) {
  if (!pendingWrap_ && row_ == row && column_ >= 1 && column_ < column && pen_) {
    // A few cells that already look right (the plan leaves them as the target has them),
    // written again in the pen's colours, may be shorter than the move over them.
    std::string gap;
    bool drawable = true;
    for (int between = column_; between < column && drawable; ++between) {
      const ShownCell& cell = target[static_cast<std::size_t>(between - 1)];
      drawable = penLook(cell.code).looksLike(cell);
      appendCp437AsUtf8(gap, cell.code);
    }
    if (drawable && gap.size() <= bestMove(row, column).size()) {
      out_ += gap;
      column_ = column;
    }
  }
  moveTo(row, column);
}

int AnsiWriter::repeatGlyph(int column, int last, const FrameRow& target) {
  // Never into the terminal's last two columns: a repeat that ends next to the last one
  // leaves the cursor waiting to wrap on some terminals (libvterm), in the last column
  // on others (xterm).
  const int lastRepeated = std::min(last, terminalColumns_ - 2);
  const ShownCell& cell = target[static_cast<std::size_t>(column - 1)];
  int repeats = 0;
  while (column + repeats < lastRepeated) {
    const ShownCell& next =
        target[static_cast<std::size_t>(column) + static_cast<std::size_t>(repeats)];
    if (next.code != cell.code || !penLook(next.code).looksLike(next)) break;
    ++repeats;
  }
  if (repeats == 0) return 0;
  const std::string repeat = relativeMove(repeats, 'b');  // repeat the last glyph, CSI n b
  std::string glyph;
  appendCp437AsUtf8(glyph, cell.code);
  if (repeat.size() >= glyph.size() * static_cast<std::size_t>(repeats)) return 0;
  out_ += repeat;
  column_ = column + repeats + 1;
  return repeats;
}

void AnsiWriter::putGlyph(int row, int column, std::uint8_t code) {
  appendCp437AsUtf8(out_, code);
  row_ = row;
  if (column < kColumns || terminalColumns_ > kColumns) {
    column_ = column + 1;
  } else {
    column_ = kColumns;
    pendingWrap_ = true;
  }
}

void AnsiWriter::moveTo(int row, int column) {
  if (!pendingWrap_ && row_ == row && column_ == column) return;
  out_ += bestMove(row, column);
  row_ = row;
  column_ = column;
  pendingWrap_ = false;
}

std::string AnsiWriter::bestMove(int row, int column) const {
  // A step back along the row, the commonest move of all (a Backspace), is a byte or two:
  // no sequence is shorter.
  if (row == row_ && !pendingWrap_ && column_ > column && column_ - column <= 2) {
    return column == 1 ? "\r" : std::string(static_cast<std::size_t>(column_ - column), '\b');
  }
  std::string best = absoluteMove(row, column);
  if (row_ < 1) return best;
  // From a pending wrap only the carriage return is sure to land in a known column.
  const int fromColumn = pendingWrap_ ? 1 : column_;
  const std::string start = pendingWrap_ ? "\r" : "";
  if (row == row_) {
    consider(best, start + horizontalMove(fromColumn, column));
    return best;
  }
  const std::string vertical = row > row_ ? relativeMove(row - row_, 'B')   // cursor down
                                          : relativeMove(row_ - row, 'A');  // cursor up
  consider(best, start + vertical + horizontalMove(fromColumn, column));
  // The line feed never starts on the last row (no move goes below the rows shown), so
  // with the region reset it only moves down and never scrolls.
  if (row == row_ + 1) consider(best, "\r\n" + horizontalMove(1, column));  // CR, line feed
  return best;
}

void AnsiWriter::usePenFor(const ShownCell& cell) {
  if (pen_ && penLook(cell.code).looksLike(cell)) return;
  setPen(cell.attribute, cell.mark);
}

void AnsiWriter::setPen(std::uint8_t attribute, CursorMark mark) {
  if (pen_ == attribute && penMark_ == mark) return;
  if (capabilities_.monochrome) {
    setMonochromePen(attribute);
    return;
  }
  const Attribute wanted(attribute);
  const int foreground = wanted.foreground();
  const int background = wanted.background();
  const bool blink = capabilities_.blinks && wanted.blinks();
  const bool boldUsed = capabilities_.brightViaBold && !capabilities_.truecolor;
  const bool bold = boldUsed && foreground >= 8;

  std::string parameters;
  auto add = [&parameters](const std::string& parameter) {
    if (!parameters.empty()) parameters += ';';
    parameters += parameter;
  };
  auto markOn = [&add](CursorMark drawn) {
    if (drawn == CursorMark::Underline) add("4");  // underline
    if (drawn == CursorMark::Reverse) add("7");    // reverse video
  };
  if (!pen_) {
    add("0");  // reset
    if (bold) add("1");
    if (blink) add("5");
    markOn(mark);
    add(colourParameter(foreground, false));
    add(colourParameter(background, true));
  } else {
    if (mark != penMark_) {
      if (penMark_ == CursorMark::Underline) add("24");  // underline off
      if (penMark_ == CursorMark::Reverse) add("27");    // reverse video off
      markOn(mark);
    }
    const Attribute shown(*pen_);
    const int shownForeground = shown.foreground();
    const int shownBackground = shown.background();
    const bool shownBlink = capabilities_.blinks && shown.blinks();
    const bool shownBold = boldUsed && shownForeground >= 8;
    if (bold != shownBold) add(bold ? "1" : "22");     // bold on / off
    if (blink != shownBlink) add(blink ? "5" : "25");  // blink on / off
    const bool sameColour =
        boldUsed ? (foreground & 7) == (shownForeground & 7) : foreground == shownForeground;
    if (!sameColour) add(colourParameter(foreground, false));
    if (background != shownBackground) add(colourParameter(background, true));
  }
  if (!parameters.empty()) {
    out_ += kCsi;  // select graphic rendition, CSI ... m
    out_ += parameters;
    out_ += 'm';
  }
  pen_ = attribute;
  penMark_ = mark;
}

void AnsiWriter::setMonochromePen(std::uint8_t attribute) {
  // As a monochrome adapter shows the PC's attributes: a light foreground bright (bold),
  // a coloured background as reverse video, blinking where the terminal blinks; never a
  // colour. Pens that look the same are one pen.
  auto look = [this](std::uint8_t value) {
    const Attribute a(value);
    constexpr int kFirstLight = 8;
    return std::string(a.foreground() >= kFirstLight ? ";1" : "") +
           (capabilities_.blinks && a.blinks() ? ";5" : "") + (a.background() != 0 ? ";7" : "");
  };
  const std::string wanted = look(attribute);
  if (!pen_ || look(*pen_) != wanted) {
    out_ += kCsi;
    out_ += '0';
    out_ += wanted;
    out_ += 'm';
  }
  pen_ = attribute;
}

std::string AnsiWriter::colourParameter(int pcColour, bool background) const {
  if (capabilities_.truecolor) {
    const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(pcColour)];
    return std::string(background ? "48;2;" : "38;2;") +  // direct colour background / foreground
           std::to_string(rgb.red) + ';' + std::to_string(rgb.green) + ';' +
           std::to_string(rgb.blue);
  }
  const int ansi = swapRedAndBlue(pcColour);
  if (background) return std::to_string(40 + ansi);  // background 40-47
  if (ansi < 8) return std::to_string(30 + ansi);    // foreground 30-37
  // Bright: 90-97, or 30-37 under the bold that setPen adds.
  return std::to_string((capabilities_.brightViaBold ? 30 : 90) + ansi - 8);
}

void AnsiWriter::placeCursor(int row, int column, CursorShape shape, const FrameRow& target) {
  // A hidden cursor stands anywhere on the alternate screen: leaving it gives the user's
  // cursor back. On the terminal's own screen the way out erases from where it stands.
  if (shape != CursorShape::Hidden || !capabilities_.alternateScreen) {
    moveAlong(row, column, target);
  }
  if (shape == CursorShape::Hidden) {
    if (cursorVisible_ != false) out_ += "\x1b[?25l";  // hide the cursor
    cursorVisible_ = false;
    return;
  }
  showCursor(shape);
}

void AnsiWriter::showCursor(CursorShape shape) {
  if (cursorShape_ != shape) {
    const bool linuxConsole =
        capabilities_.cursorStyle == TerminalCapabilities::CursorStyle::LinuxConsole;
    switch (capabilities_.cursorStyle) {
      case TerminalCapabilities::CursorStyle::None:
        break;
      case TerminalCapabilities::CursorStyle::Decscusr:
      case TerminalCapabilities::CursorStyle::LinuxConsole:
        if (shape == CursorShape::Underline) {
          out_ += linuxConsole ? "\x1b[?2c"   // underline cursor (Linux console)
                               : "\x1b[3 q";  // blinking underline cursor
        } else if (shape == CursorShape::HalfBlock) {
          out_ += linuxConsole ? "\x1b[?4c"   // lower-half cursor (Linux console)
                               : "\x1b[1 q";  // blinking block cursor
        } else {
          out_ += linuxConsole ? "\x1b[?0c"  // the console's default cursor
                               : originalCursorStyleSequence();
        }
        break;
    }
    cursorShape_ = shape;
  }
  if (cursorVisible_ != true) out_ += "\x1b[?25h";  // show the cursor
  cursorVisible_ = true;
}

void AnsiWriter::finish(const std::string& carried) {
  if (capabilities_.alternateScreen) {
    // The last frame on the alternate screen would be seen by nobody, so the end may come
    // without it: the cursor as it was, set before leaving, which on some terminals brings
    // back the look saved with the cursor over it.
    showCursor(CursorShape::Original);
    out_ += kLeaveAlternateScreen;
    // The carried rows end in the terminal's own colours; without them the reset is
    // still needed where leaving does not bring the saved attributes back.
    out_ += carried.empty() ? "\x1b[0m" : carried;  // attributes reset
  } else {
    out_ += "\x1b[0m";  // attributes reset
    // In the terminal's own colours; from the top left, the whole terminal.
    out_ += row_ == 1 && column_ == 1 && !pendingWrap_ ? kEraseAll : "\x1b[J";  // erase to the end
  }
  out_ += modesGivenBack();
  pen_.reset();
  row_ = 0;
  column_ = 0;
  pendingWrap_ = false;
}

std::string AnsiWriter::carriedRow(const FrameRow& row, int columns) {
  std::string line;
  std::optional<std::uint8_t> pen;
  carryCells(row, 0, columns, pen, line);
  line += kCarriedRowEnd;
  return line;
}

void AnsiWriter::carryCells(const FrameRow& row, int from, int to, std::optional<std::uint8_t>& pen,
                            std::string& line) {
  // Written with the line's pen, into the line's bytes: the frame's state stays as it is.
  std::swap(out_, line);
  std::swap(pen_, pen);
  // The lines carry no cursor: what the line's pen draws with is never marked.
  const CursorMark frameMark = std::exchange(penMark_, CursorMark::None);
  for (int column = std::max(from, 0); column < std::min(to, kColumns); ++column) {
    const ShownCell& cell = row[static_cast<std::size_t>(column)];
    usePenFor(cell);
    appendCp437AsUtf8(out_, cell.code);
  }
  penMark_ = frameMark;
  std::swap(pen_, pen);
  std::swap(out_, line);
}

std::string AnsiWriter::originalCursorStyleSequence() const {
  std::string out(kCsi);  // cursor style, CSI n SP q
  out += std::to_string(std::clamp(originalCursorStyle_, 0, 6));
  out += " q";
  return out;
}

std::string AnsiWriter::restore() const {
  // CAN cancels a sequence that a signal cut in half; then the attributes are reset.
  std::string out = "\x18";
  out += "\x1b[0m";  // attributes reset
  if (capabilities_.alternateScreen) {
    // Where the cursor stands on the alternate screen does not matter: leaving it puts
    // the user's cursor back. Left first, since some terminals bring the cursor's look
    // back with its place.
    out += "\x1b[r";  // scroll region: the whole terminal
    out += kLeaveAlternateScreen;
    out += "\x1b[0m";  // attributes reset, where leaving does not restore them
  } else {
    out += kRegionResetInPlace;
    // The PC's colours go from everything the shell will write on.
    out += "\x1b[J";  // erase from the cursor to the end, in the terminal's own colours
  }
  switch (capabilities_.cursorStyle) {
    case TerminalCapabilities::CursorStyle::Decscusr:
      out += originalCursorStyleSequence();
      break;
    case TerminalCapabilities::CursorStyle::LinuxConsole:
      out += "\x1b[?0c";  // the console's default cursor size
      break;
    case TerminalCapabilities::CursorStyle::None:
      break;
  }
  out += "\x1b[?25h";  // show the cursor
  out += modesGivenBack();
  return out;
}

std::string AnsiWriter::modesTaken() const {
  std::string out;
  // A terminal whose cursor takes its theme's text colour (black on a light theme)
  // would show none on the PC's black: the PC's light grey while the run lasts.
  if (capabilities_.cursorColour) out += "\x1b]12;rgb:aa/aa/aa\x07";  // OSC 12: cursor colour
  // Keypad transmit mode, where the terminal's description has it (its keys are described
  // as that mode sends them) or where only that mode sends the editing keys as the
  // decoder knows them (st sends ESC [ 4 h for Ins and ESC [ P for Del otherwise).
  if (capabilities_.keypadTransmit) out += capabilities_.keypadOn;
  // The Esc key apart from Alt with a key, where the terminal can: the keyboard
  // protocol's "disambiguate" flag pushed, or xterm's key modifiers at level 2.
  if (capabilities_.keyboardProtocol) out += kKeyboardProtocolOn;
  if (capabilities_.modifyOtherKeys) out += kModifyOtherKeysOn;
  return out;
}

std::string AnsiWriter::modesGivenBack() const {
  std::string out;
  if (capabilities_.cursorColour) out += kCursorColourReset;
  if (capabilities_.keypadTransmit) out += capabilities_.keypadOff;
  if (capabilities_.keyboardProtocol) out += kKeyboardProtocolOff;
  if (capabilities_.modifyOtherKeys) out += kModifyOtherKeysOff;
  return out;
}

std::string AnsiWriter::cursorStyleQuery() const {
  std::string out;
  if (capabilities_.cursorStyle == TerminalCapabilities::CursorStyle::Decscusr &&
      capabilities_.asksCursorStyle) {
    out += "\x1bP$q q\x1b\\";  // DECRQSS: request the DECSCUSR setting
  }
  if (capabilities_.keyboardProtocol) out += "\x1b[?u";  // the keyboard protocol's flags
  if (capabilities_.modifyOtherKeys) out += "\x1b[?4m";  // the key modifiers (XTQMODKEYS)
  // Last, and answered by every terminal: the others' answers come before it or not at all.
  if (!out.empty()) out += "\x1b[c";  // primary device attributes request
  return out;
}

std::string AnsiWriter::start() const {
  if (capabilities_.alternateScreen) return reenter();
  // The rows brought in at the bottom are in the terminal's own colours.
  std::string out = reenter();
  out += "\x1b[0m";  // attributes reset
  out += kRegionResetInPlace;
  // As many line feeds as the terminal has rows, from the cursor's row: those below it
  // move the cursor to the bottom, the rest scroll every row down to the cursor's up
  // into the scrollback. The rows below the cursor come up, blank as a rule.
  out.append(static_cast<std::size_t>(std::max(terminalRows_, 1)), '\n');  // line feeds
  return out;
}

std::string AnsiWriter::reenter() const {
  std::string out;
  if (capabilities_.alternateScreen) {
    // Reset first: the attributes saved with the cursor are the ones the end gives back.
    out += "\x1b[0m";      // attributes reset
    out += "\x1b[?1049h";  // alternate screen, cursor saved
  }
  out += modesTaken();
  return out;
}

std::string AnsiWriter::sizeNotice(int rows, int columns) {
  char size[64];
  std::snprintf(size, sizeof size, "This window is %d x %d.", columns, rows);
  const std::string lines[] = {"VESKAMORLIN needs a window",
                               "of at least 80 x 24.",
                               size,
                               "Please make it larger.",
                               std::string(kNoticeLeaving),
                               "Other keys are ignored until then."};
  constexpr int kLeaving = 4;
  const int count = static_cast<int>(std::size(lines));
  // Plain colours, no cursor, the whole window erased.
  std::string out = "\x1b[0m\x1b[?25l";  // attributes reset, hide the cursor
  out += kEraseAll;
  for (int row = 1; row <= std::min(rows, count); ++row) {
    // The way out is never cut off: a window too low for the lines above it has it on
    // its last row.
    const int line = row == rows && row <= kLeaving ? kLeaving : row - 1;
    out += absoluteMove(row, 1);
    out += lines[line].substr(0, static_cast<std::size_t>(std::max(columns, 0)));
  }
  return out;
}

std::string AnsiWriter::growRequest(int rows, int columns) {
  std::string out(kCsi);  // window manipulation, CSI 8;rows;columns t: resize the text area
  out += "8;" + std::to_string(std::max(rows, Screen::kRows)) + ";" +
         std::to_string(std::max(columns, kColumns)) + "t";
  return out;
}

}  // namespace veskamorlin
