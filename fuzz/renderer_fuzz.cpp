// The renderer's bytes, fed into a real terminal emulator (libvterm), show what the cell
// screen holds, as a person would see it, after every flush: whatever the terminal can
// do, whatever its size, with any cursor shape and blink phase, after the terminal was
// scribbled over or resized meanwhile. Each shown cell has the model's glyph and colours
// (a blank only its background), blinking follows the terminal's abilities, a larger
// terminal's surround stays blank (in its own colours, where the terminal erases in the
// current background and so could show another), the cursor stands where the
// model's stands, nothing goes into the scrollback, and no control character the
// renderer does not mean to send reaches the terminal. At the end the restore gives the
// terminal back with what stands before the cursor kept.
//
// Input: four bytes choose the terminal (capabilities, rows, columns, the cursor style
// it started with); then a series of screen calls, each one byte choosing the call
// followed by its arguments. Some of the calls are flushes, whose byte chooses the cursor
// shape and the blink phase and now and then a terminal whose contents were lost or
// whose size changed; a run of calls without one is flushed all the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "console/Screen.h"
#include "cp437/Cp437.h"
#include "numbers/RunError.h"
#include "protocol/AnsiRenderer.h"
#include "support/VtermScreen.h"

namespace veskamorlin::fuzz {
namespace {

using test::VtermScreen;
using Caps = TerminalCapabilities;

constexpr int kScreenRows = Screen::kRows;
constexpr int kScreenColumns = Screen::kColumns;
// Sizes past these add nothing the smaller ones do not already show.
constexpr int kMostRows = 30;
constexpr int kMostColumns = 100;
// Enough calls between flushes to pile up scrolls and overwrites, few enough that
// every kind of difference gets checked on its own too.
constexpr int kCallsPerFlushAtMost = 8;
// The default colour of the emulator, as VtermScreen reports it.
constexpr int kTerminalDefaultColour = -1;
// A repaint runs to thousands of bytes; the end of it is where a fault usually shows.
constexpr std::size_t kBytesShownAtMost = 1500;

constexpr char kEsc = 0x1B;
constexpr char kCan = 0x18;

class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}
  bool done() const { return input_.done(); }
  std::uint8_t byte() { return input_.byte(); }
  std::string_view text() { return input_.text(64); }

 private:
  InputReader input_;
};

const char* shapeName(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hidden:
      return "Hidden";
    case CursorShape::Underline:
      return "Underline";
    case CursorShape::HalfBlock:
      return "HalfBlock";
    case CursorShape::Original:
      return "Original";
  }
  return "?";
}

const char* styleName(Caps::CursorStyle style) {
  switch (style) {
    case Caps::CursorStyle::Decscusr:
      return "Decscusr";
    case Caps::CursorStyle::LinuxConsole:
      return "LinuxConsole";
    case Caps::CursorStyle::None:
      return "None";
  }
  return "?";
}

// Whatever a blank code is drawn as, or what an erase leaves.
bool isBlankCharacter(char32_t character) {
  return character == U' ' || character == cp437ToUnicode(0) || character == cp437ToUnicode(' ') ||
         character == cp437ToUnicode(255);
}

std::string hexByte(int value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[(value >> 4) & 0xF] + kHex[value & 0xF];
}

std::string describeCharacter(char32_t character) {
  std::string out = "U+";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(character >> shift) & 0xF];
  out += " '";
  appendUtf8(out, character);
  return out + "'";
}

std::string describeShown(const VtermScreen::Cell& cell) {
  return describeCharacter(cell.character) + " fg " + std::to_string(cell.foreground) + " bg " +
         std::to_string(cell.background) + (cell.blink ? " blink" : "") +
         (cell.bold ? " bold" : "");
}

// Only what the renderer says it sends: ESC starts its sequences, CR and LF move and
// scroll, BS and BEL are harmless; CAN only where the restore cancels a cut-off
// sequence. Everything else is UTF-8 of printable characters, no C1 control among them.
std::optional<std::string> strayControl(std::string_view bytes, bool restoring) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const auto at = [i](const std::string& what) { return what + " at byte " + std::to_string(i); };
    if (c < 0x20 || c == 0x7F) {
      const bool allowed = c == kEsc || c == '\r' || c == '\n' || c == '\b' || c == '\a' ||
                           (c == kCan && restoring && i == 0);
      if (!allowed) return at("control character " + hexByte(c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xC2 && c < 0xE0   ? 2
                               : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xF0 && c < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > bytes.size()) return at("broken UTF-8 " + hexByte(c));
    char32_t value = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return at("broken UTF-8 " + hexByte(c));
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value >= 0x80 && value < 0xA0) return at("C1 control " + hexByte(static_cast<int>(value)));
    i += length;
  }
  return std::nullopt;
}

class Run {
 public:
  explicit Run(std::string_view input)
      : input_(input),
        in_(input),
        caps_(readCapabilities(in_)),
        rows_(readRows(in_.byte())),
        columns_(readColumns(in_.byte())),
        renderer_(caps_),
        vterm_(rows_, columns_) {
    renderer_.writer().setOriginalCursorStyle(in_.byte() % 7);
    renderer_.setTerminalSize(rows_, columns_);
    // The user's lines before the run: the start keeps them on the screen underneath or
    // moves them into the scrollback, and only what comes after must keep out of it.
    vterm_.feed("$ veskamorlin\r\n");
    usersScreen_ = seenScreen();
    const std::string start = renderer_.writer().start();
    checkControls(start, false, "start");
    vterm_.feed(start);
    scrollbackSeen_ = vterm_.scrollback().size();
  }

  void go() {
    int callsUnflushed = 0;
    while (!in_.done()) {
      const std::uint8_t which = in_.byte() % 16;
      if (which >= 14) {
        flush(in_.byte());
        callsUnflushed = 0;
        continue;
      }
      try {
        call(which);
      } catch (const RunError&) {
        // A refused call changes nothing (screen_fuzz checks that); there is nothing new
        // to show.
      }
      if (++callsUnflushed == kCallsPerFlushAtMost) {
        draw();
        callsUnflushed = 0;
      }
    }
    draw();
    restore();
  }

 private:
  static Caps readCapabilities(Reader& in) {
    const std::uint8_t choice = in.byte();
    Caps caps;
    caps.truecolor = (choice & 1) != 0;
    caps.blinks = (choice & 2) != 0;
    caps.backColorErase = (choice & 4) != 0;
    caps.brightViaBold = (choice & 8) != 0;
    constexpr Caps::CursorStyle kStyles[] = {
        Caps::CursorStyle::Decscusr, Caps::CursorStyle::LinuxConsole, Caps::CursorStyle::None};
    caps.cursorStyle = kStyles[(choice >> 4) % 3];
    caps.alternateScreen = (choice & 0x40) != 0;
    caps.drawnCursor = (choice & 0x80) != 0;
    return caps;
  }
  static int readRows(std::uint8_t choice) {
    return AnsiRenderer::kFewestRows + choice % (kMostRows - AnsiRenderer::kFewestRows + 1);
  }
  static int readColumns(std::uint8_t choice) {
    return AnsiRenderer::kFewestColumns +
           choice % (kMostColumns - AnsiRenderer::kFewestColumns + 1);
  }

  void call(std::uint8_t which) {
    switch (which) {
      case 0:
        screen_.printText(in_.text());
        break;
      case 1: {
        // Long runs of one code fill whole rows and scroll the window far at once.
        const auto code = static_cast<char>(in_.byte());
        screen_.printText(std::string(in_.byte(), code));
        break;
      }
      case 2:
        screen_.putGlyph(in_.byte());
        break;
      case 3:
        screen_.writeCharacter(in_.byte());
        break;
      case 4:
        screen_.newLine();
        break;
      case 5: {
        const int row = 1 + in_.byte() % kScreenRows;
        screen_.locate(row, 1 + in_.byte() % kScreenColumns);
        break;
      }
      case 6: {
        const int foreground = in_.byte() % 32;
        screen_.setColor(foreground, in_.byte() % 16, 0);
        break;
      }
      case 7: {
        const int top = 1 + in_.byte() % kScreenRows;
        screen_.setTextWindow(top, 1 + in_.byte() % kScreenRows);
        break;
      }
      case 8:
        screen_.resetTextWindow();
        break;
      case 9:
        if ((in_.byte() & 1) != 0) {
          screen_.clearScreen();
        } else {
          screen_.clearTextWindow();
        }
        break;
      case 10:
        screen_.tabTo(in_.byte() % (kScreenColumns + 10));
        break;
      case 11:
        screen_.toggleKeyLabels();
        break;
      case 12:
        screen_.printSystemText(in_.text());
        break;
      default:
        screen_.systemLineEnd();
        break;
    }
  }

  void flush(std::uint8_t choice) {
    shape_ = static_cast<CursorShape>(choice & 3);
    blinkVisible_ = (choice & 4) != 0;
    switch (choice >> 3) {
      case 0:
        scribble();
        renderer_.invalidate();
        break;
      case 1:
        renderer_.invalidate();
        break;
      case 2:
        resize(readRows(in_.byte()), readColumns(in_.byte()));
        break;
      case 3:
        // The answer to the question about the cursor style, which may come late.
        renderer_.writer().setOriginalCursorStyle(in_.byte() % 7);
        break;
      default:
        break;
    }
    draw();
  }

  // What another program may leave on the terminal while this one is stopped: text in
  // odd colours over every cell, a scroll region, the cursor moved, shown and reshaped.
  void scribble() {
    if (caps_.alternateScreen) {
      // The stop gives the user's screen back; the other program writes there, and the
      // return takes the alternate screen again.
      const std::string away = renderer_.writer().restore();
      checkControls(away, true, "the stop's restore");
      vterm_.feed(away);
    }
    std::string junk = "\x1b[H\x1b[1;5;7;45;93m";  // home; bold, blink, reverse, colours
    // Exactly the terminal's cells: the last one leaves the cursor waiting to wrap, so
    // nothing scrolls.
    junk.append(static_cast<std::size_t>(rows_ * columns_), '%');
    junk += "\x1b[3;12r\x1b[?25h\x1b[6 q\x1b[7;7H";  // region, cursor shown, bar, moved
    vterm_.feed(junk);
    scrollbackSeen_ = vterm_.scrollback().size();
    if (caps_.alternateScreen) {
      usersScreen_ = seenScreen();
      const std::string back = renderer_.writer().reenter();
      checkControls(back, false, "the return");
      vterm_.feed(back);
    }
  }

  struct SeenScreen {
    std::vector<VtermScreen::Cell> cells;
    int cursorRow;
    int cursorColumn;
  };
  SeenScreen seenScreen() const {
    SeenScreen seen{{}, vterm_.cursorRow(), vterm_.cursorColumn()};
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column)
        seen.cells.push_back(vterm_.cell(row, column));
    }
    return seen;
  }

  // As the program takes a new window size: the terminal's contents are unknown after it.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_.resize(rows, columns);
    // libvterm cuts or pads the screen underneath the alternate one; what the user gets
    // back is its doing.
    usersScreen_.reset();
    renderer_.setTerminalSize(rows, columns);
    renderer_.invalidate();
    // An emulator that loses rows at the top keeps them; that is its doing.
    scrollbackSeen_ = vterm_.scrollback().size();
  }

  void draw() {
    ++flushes_;
    std::string bytes = renderer_.render(screen_, shape_, blinkVisible_);
    if (flushes_ == 1) {
      // The program asks about the cursor style with the first screen; the answer must
      // not disturb what is shown.
      bytes += renderer_.writer().cursorStyleQuery();
    }
    lastBytes_ = bytes;
    checkControls(bytes, false, "render");
    vterm_.feed(bytes);
    vterm_.takeAnswers();
    checkScrollback("render");
    checkShowsScreen();
  }

  // The restore through the terminal: only the controls a restore may send, nothing
  // pushed into the scrollback, the cursor shown.
  void feedRestore() {
    const std::string bytes = renderer_.writer().restore();
    lastBytes_ = bytes;
    checkControls(bytes, true, "restore");
    vterm_.feed(bytes);
    checkScrollback("restore");
    if (!vterm_.cursorVisible()) failWith("the restore leaves the cursor hidden");
  }

  static bool looksAlike(const VtermScreen::Cell& a, const VtermScreen::Cell& b) {
    return a.character == b.character && a.foreground == b.foreground &&
           a.background == b.background && a.blink == b.blink && a.bold == b.bold;
  }

  void restore() {
    if (caps_.alternateScreen) {
      leaveTheAlternateScreen();
      return;
    }
    std::vector<VtermScreen::Cell> before;
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        before.push_back(vterm_.cell(row, column));
      }
    }
    const int cursorRow = vterm_.cursorRow();
    const int cursorColumn = vterm_.cursorColumn();
    feedRestore();
    if (vterm_.cursorRow() != cursorRow || vterm_.cursorColumn() != cursorColumn) {
      failWith("the restore moves the cursor from " + std::to_string(cursorRow) + "," +
               std::to_string(cursorColumn) + " to " + std::to_string(vterm_.cursorRow()) + "," +
               std::to_string(vterm_.cursorColumn()));
    }
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const VtermScreen::Cell now = vterm_.cell(row, column);
        const bool beforeTheCursor = row < cursorRow || (row == cursorRow && column < cursorColumn);
        const auto where = [row, column] {
          return "terminal row " + std::to_string(row) + ", column " + std::to_string(column) +
                 ": ";
        };
        if (beforeTheCursor) {
          const VtermScreen::Cell& was =
              before[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
          if (!looksAlike(now, was)) {
            failWith(where() + "before the cursor, the restore changes " + describeShown(was) +
                     " into " + describeShown(now));
          }
        } else if (!isBlankCharacter(now.character) || now.background != kTerminalDefaultColour) {
          failWith(where() + "from the cursor on, the restore leaves " + describeShown(now) +
                   " instead of a blank in the terminal's own colours");
        }
      }
    }
  }

  // The restore gives the user's screen back as the run found it (or as another program
  // left it during a stop); the carried rows then follow as plain lines, and from the
  // cursor on the terminal is blank in its own colours.
  void leaveTheAlternateScreen() {
    feedRestore();
    if (usersScreen_) {
      const SeenScreen now = seenScreen();
      if (now.cursorRow != usersScreen_->cursorRow ||
          now.cursorColumn != usersScreen_->cursorColumn) {
        failWith("the restore leaves the cursor at " + std::to_string(now.cursorRow) + "," +
                 std::to_string(now.cursorColumn) + ", not where the user's stood");
      }
      for (std::size_t i = 0; i < now.cells.size(); ++i) {
        const VtermScreen::Cell& was = usersScreen_->cells[i];
        const VtermScreen::Cell& is = now.cells[i];
        if (!looksAlike(is, was)) {
          failWith("terminal row " + std::to_string(i / columns_ + 1) + ", column " +
                   std::to_string(i % columns_ + 1) + ": the user's " + describeShown(was) +
                   " comes back as " + describeShown(is));
        }
      }
    }
    const std::string carried = renderer_.carriedRows(screen_);
    lastBytes_ = carried;
    checkControls(carried, false, "the carried rows");
    vterm_.feed(carried);
    if (!carried.empty() && vterm_.cursorColumn() != 1) {
      failWith("the carried rows end off column 1");
    }
    // Below them, where the user's screen was blank there, the terminal's own colours.
    if (!usersScreen_ || usersScreen_->cursorRow != 2) return;
    for (int row = vterm_.cursorRow(); row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const VtermScreen::Cell now = vterm_.cell(row, column);
        if (!isBlankCharacter(now.character) || now.background != kTerminalDefaultColour) {
          failWith("terminal row " + std::to_string(row) + ", column " + std::to_string(column) +
                   ": below the carried rows " + describeShown(now));
        }
      }
    }
  }

  void checkControls(std::string_view bytes, bool restoring, const char* what) {
    if (const auto stray = strayControl(bytes, restoring)) {
      failWith(std::string(what) + " sends " + *stray);
    }
  }

  void checkScrollback(const char* what) {
    const auto& scrolled = vterm_.scrollback();
    if (scrolled.size() > scrollbackSeen_) {
      failWith(std::string(what) + " puts " + std::to_string(scrolled.size() - scrollbackSeen_) +
               " rows into the scrollback, the first |" + scrolled[scrollbackSeen_].text + "|");
    }
  }

  int rowsShown() const { return std::min(rows_, kScreenRows); }

  static bool looksBlank(const ScreenCell& cell) {
    return ScreenCell::showsBlank(cell.code) && cell.look().background() == 0;
  }

  // The screen rows that the terminal's row 1 may show: 24 rows show rows 1 to 24, or
  // 2 to 25 while row 25 holds something visible or a shown cursor stands on it. A
  // cursor shown on row 1 while row 25 holds something cannot have both; either will do.
  std::vector<int> firstRowsAllowed() const {
    if (rowsShown() == kScreenRows) return {1};
    const int bottomFirst = kScreenRows - rowsShown() + 1;
    bool rowHoldsSomething = false;
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!looksBlank(screen_.cell(kScreenRows, column))) rowHoldsSomething = true;
    }
    const bool cursorShown = shape_ != CursorShape::Hidden;
    if (rowHoldsSomething && cursorShown && screen_.row() == 1) return {1, bottomFirst};
    if (rowHoldsSomething || (cursorShown && screen_.row() == kScreenRows)) return {bottomFirst};
    return {1};
  }

  void checkShowsScreen() {
    checkSurround();
    const std::vector<int> firsts = firstRowsAllowed();
    std::string differences;
    for (const int first : firsts) {
      const std::optional<std::string> difference = differenceShowingFrom(first);
      if (!difference) return;
      differences += (differences.empty() ? "" : "; or, ") + *difference;
    }
    failWith(differences);
  }

  // A larger terminal's cells past the screen's show nothing, in the terminal's colours.
  // The emulator erases in the current background, which the capabilities promise only
  // where backColorErase is set; elsewhere the colour an erase leaves is the terminal's
  // own business, and only a character there is the renderer's doing.
  void checkSurround() {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = row <= kScreenRows ? kScreenColumns + 1 : 1; column <= columns_; ++column) {
        const VtermScreen::Cell got = vterm_.cell(row, column);
        if (!isBlankCharacter(got.character) ||
            (caps_.backColorErase && got.background != kTerminalDefaultColour)) {
          failWith("terminal row " + std::to_string(row) + ", column " + std::to_string(column) +
                   ", outside the screen, shows " + describeShown(got) +
                   " instead of a blank in the terminal's own colours");
        }
      }
    }
  }

  std::optional<std::string> differenceShowingFrom(int first) {
    const auto showing = [first] {
      return "showing screen rows from " + std::to_string(first) + ": ";
    };
    const std::optional<std::pair<int, int>> drawnAt = drawnCursorCell(first);
    for (int row = 1; row <= rowsShown(); ++row) {
      const int screenRow = row + first - 1;
      for (int column = 1; column <= kScreenColumns; ++column) {
        CursorMark mark = CursorMark::None;
        if (drawnAt && *drawnAt == std::pair(row, column)) {
          mark = shape_ == CursorShape::HalfBlock ? CursorMark::Reverse : CursorMark::Underline;
        }
        if (auto difference =
                cellDifference(screen_.cell(screenRow, column), vterm_.cell(row, column), mark)) {
          return showing() + "terminal row " + std::to_string(row) + " (screen row " +
                 std::to_string(screenRow) + "), column " + std::to_string(column) + ": " +
                 *difference;
        }
      }
    }
    if (auto difference = cursorDifference(first)) return showing() + *difference;
    return std::nullopt;
  }

  // The terminal's cell the cursor is drawn into; none where the terminal's own is used,
  // no entry waits or the cursor's row is not shown.
  std::optional<std::pair<int, int>> drawnCursorCell(int first) const {
    const bool entry = shape_ == CursorShape::Underline || shape_ == CursorShape::HalfBlock;
    if (!caps_.drawnCursor || !entry) return std::nullopt;
    const int row = std::clamp(screen_.row() - first + 1, 1, rowsShown());
    return std::pair(row, std::min(screen_.column(), kScreenColumns));
  }

  std::optional<std::string> cellDifference(const ScreenCell& cell, VtermScreen::Cell got,
                                            CursorMark mark) const {
    if (got.underline != (mark == CursorMark::Underline)) {
      return std::string(got.underline ? "an underline where no cursor is drawn"
                                       : "the cursor's underline missing");
    }
    if (got.reverse != (mark == CursorMark::Reverse)) {
      return std::string(got.reverse ? "reverse video where no cursor is drawn"
                                     : "the cursor's reverse video missing");
    }
    // The cell's own colours under the cursor's reverse video.
    if (got.reverse) std::swap(got.foreground, got.background);
    const bool blinking = cell.look().blinks();
    const int foreground = cell.look().foreground();
    const int background = cell.look().background();
    // Built only for a difference: most flushes have none, and they check every cell.
    const auto differs = [&](const char* what) {
      return std::string(what) + "; the model has " + hexByte(cell.code) + " " +
             describeCharacter(cp437ToUnicode(cell.code)) + " attribute " +
             hexByte(cell.attribute) + ", the terminal shows " + describeShown(got);
    };
    // Where the terminal does not blink, the off phase shows a blinking cell as a blank.
    const bool blank =
        ScreenCell::showsBlank(cell.code) || (!caps_.blinks && blinking && !blinkVisible_);
    if (blank) {
      if (!isBlankCharacter(got.character)) return differs("a blank expected");
      if (got.background != background) return differs("another background");
      return std::nullopt;
    }
    if (got.character != cp437ToUnicode(cell.code)) return differs("another glyph");
    if (got.foreground != foreground) return differs("another foreground");
    if (got.background != background) return differs("another background");
    if (got.blink != (caps_.blinks && blinking)) {
      return differs(caps_.blinks ? "blink differs" : "blinks on a terminal without it");
    }
    // Bold is how a bright foreground is drawn where 90-97 are not usable, and only that.
    if (caps_.brightViaBold && !caps_.truecolor && got.bold != (foreground >= 8)) {
      return differs("bold differs");
    }
    if (!caps_.brightViaBold && got.bold) return differs("bold where bold is not bright");
    return std::nullopt;
  }

  std::optional<std::string> cursorDifference(int first) const {
    const auto model = [this] {
      return "the model's cursor is at " + std::to_string(screen_.row()) + "," +
             std::to_string(screen_.column()) + " (" + shapeName(shape_) + "), the terminal's at " +
             std::to_string(vterm_.cursorRow()) + "," + std::to_string(vterm_.cursorColumn()) +
             (vterm_.cursorVisible() ? " shown" : " hidden");
    };
    if (shape_ == CursorShape::Hidden || drawnCursorCell(first)) {
      if (vterm_.cursorVisible()) return "the terminal's cursor is shown; " + model();
      return std::nullopt;
    }
    int row = screen_.row() - first + 1;
    int column = screen_.column();
    if (column > kScreenColumns) {
      // Past the row's end: next to what was typed while an entry waits, else where the
      // next character goes, unless that is below the terminal's last row.
      const bool entry = shape_ == CursorShape::Underline || shape_ == CursorShape::HalfBlock;
      if (entry || row == rowsShown()) {
        column = kScreenColumns;
      } else {
        ++row;
        column = 1;
      }
    }
    // Only where the cursor's row cannot be shown with row 25's contents.
    if (row < 1 || row > rowsShown()) return std::nullopt;
    if (!vterm_.cursorVisible()) return "the cursor is hidden; " + model();
    if (vterm_.cursorRow() != row || vterm_.cursorColumn() != column) {
      return "the cursor should be at terminal " + std::to_string(row) + "," +
             std::to_string(column) + "; " + model();
    }
    if (caps_.cursorStyle != Caps::CursorStyle::None &&
        (shape_ == CursorShape::Underline || shape_ == CursorShape::HalfBlock)) {
      const auto wanted = shape_ == CursorShape::Underline ? VtermScreen::CursorShape::Underline
                                                           : VtermScreen::CursorShape::Block;
      if (vterm_.cursorShape() != wanted) return "the cursor has another shape; " + model();
    }
    return std::nullopt;
  }

  [[noreturn]] void failWith(const std::string& what) const {
    std::string context =
        std::string("terminal ") + std::to_string(rows_) + "x" + std::to_string(columns_) +
        " truecolor=" + (caps_.truecolor ? "1" : "0") + " blinks=" + (caps_.blinks ? "1" : "0") +
        " backColorErase=" + (caps_.backColorErase ? "1" : "0") +
        " brightViaBold=" + (caps_.brightViaBold ? "1" : "0") +
        " cursorStyle=" + styleName(caps_.cursorStyle) +
        " drawnCursor=" + (caps_.drawnCursor ? "1" : "0") + ", flush " + std::to_string(flushes_) +
        ", cursor " + shapeName(shape_) + ", blink phase " + (blinkVisible_ ? "on" : "off") +
        ", window " + std::to_string(screen_.textWindow().top) + "-" +
        std::to_string(screen_.textWindow().bottom);
    std::string_view bytes = lastBytes_;
    const bool cut = bytes.size() > kBytesShownAtMost;
    if (cut) bytes = bytes.substr(bytes.size() - kBytesShownAtMost);
    fail(what + "\n  " + context + "\n  last bytes" + (cut ? " (the end)" : "") + ": " +
             shown(bytes),
         input_);
  }

  std::string_view input_;
  Reader in_;
  Caps caps_;
  int rows_;
  int columns_;
  AnsiRenderer renderer_;
  VtermScreen vterm_;
  Screen screen_;
  CursorShape shape_ = CursorShape::Hidden;
  bool blinkVisible_ = true;
  std::size_t scrollbackSeen_ = 0;
  // What the alternate screen covers, where known.
  std::optional<SeenScreen> usersScreen_;
  int flushes_ = 0;
  std::string lastBytes_;
};

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskamorlin::fuzz::Run(veskamorlin::fuzz::asText(data, size)).go();
  return 0;
}
