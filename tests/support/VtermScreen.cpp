/*
 * Runs program output through libvterm and reads back the resulting screen in PC colours. Bytes go
 * in through feed, and during that call libvterm reports cursor properties, bells and scrolled
 * rows to the static callbacks, which store them in the object passed as user pointer. Cell
 * contents and the cursor position are not stored here but asked from libvterm on each read. The
 * text and attribute dumps are built on cell(), which does the colour mapping and the bounds
 * check.
 */
#include "support/VtermScreen.h"

#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "console/ScreenCell.h"
#include "cp437/Cp437.h"
#include "protocol/PcColours.h"

namespace veskamorlin::test {

namespace {

// Both markers are negative, so they cannot collide with a PC colour and one test for less than
// zero catches either.
constexpr int kDefaultColour = -1;
constexpr int kOtherColour = -2;

// ANSI and PC numbering have red and blue exchanged, so an index is swapped on the way out. Bold
// is added before that: bold ANSI red, 1, becomes 9 and then PC colour 12. An RGB colour must
// equal a palette entry in all three parts, and bold does not change it.
int pcColour(const VTermColor& colour, bool isForeground, bool bold) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    int index = colour.indexed.idx;
    if (index > 15) return kOtherColour;
    if (isForeground && bold && index < 8) index += 8;
    return swapRedAndBlue(index);
  }
  for (std::size_t pc = 0; pc < kVgaPalette.size(); ++pc) {
    const Rgb& vga = kVgaPalette[pc];
    if (colour.rgb.red == vga.red && colour.rgb.green == vga.green && colour.rgb.blue == vga.blue) {
      return static_cast<int>(pc);
    }
  }
  return kOtherColour;
}

}  // namespace

struct VtermScreen::Callbacks {
  // Returning 1 tells libvterm that the property was accepted.
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto& self = *static_cast<VtermScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self.cursorVisible_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        self.cursorBlinking_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                                ? CursorShape::Underline
                            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                               : CursorShape::Block;
        break;
      default:
        break;
    }
    return 1;
  }

  static int bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }

  // Called once for each row that leaves the top, so appending keeps the oldest first. A cell
  // value of -1 marks the second half of a wide character and is skipped, while 0 is a cell never
  // written and becomes a blank.
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    ScrolledRow row{{}, false};
    for (int column = 0; column < columns; ++column) {
      const VTermScreenCell& cell = cells[column];
      if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;
      appendUtf8(row.text, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
      if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
        row.coloured = true;
      }
    }
    static_cast<VtermScreen*>(user)->scrollback_.push_back(std::move(row));
    return 1;
  }

  // The Linux console's cursor size, CSI ? n c, which libvterm does not know itself.
  static int unrecognisedCsi(const char* leader, const long args[], int argCount,
                             const char* intermediates, char command, void* user) {
    // Only the form with the leader "?" and no intermediates is taken; returning 0 leaves other
    // sequences unhandled.
    if (command != 'c' || leader == nullptr || std::strcmp(leader, "?") != 0 ||
        (intermediates != nullptr && intermediates[0] != '\0')) {
      return 0;
    }
    auto& self = *static_cast<VtermScreen*>(user);
    long size = argCount > 0 ? CSI_ARG_OR(args[0], 0) : 0;
    // The size sits in the low four bits, so 17 counts as 1 and hides the cursor. Size 1 leaves
    // the stored shape alone, and any other size shows the cursor again.
    size &= 0x0F;
    self.linuxCursorInvisible_ = size == 1;
    if (size == 0 || size == 2) {
      self.cursorShape_ = CursorShape::Underline;
    } else if (size >= 3) {
      self.cursorShape_ = CursorShape::Block;
    }
    return 1;
  }

  // The entries are positional and must keep the order of libvterm's struct. libvterm holds on to
  // the pointer, so the table has to be static.
  static constexpr VTermScreenCallbacks kScreen = {
      nullptr,       // damage
      nullptr,       // moverect
      nullptr,       // movecursor
      &setTermProp,  // settermprop
      &bell,         // bell
      nullptr,       // resize
      &pushLine,     // sb_pushline
      nullptr,       // sb_popline
  };
  static constexpr VTermParserCallbacks kFallbacks = {
      nullptr,           // text
      nullptr,           // control
      nullptr,           // escape
      &unrecognisedCsi,  // csi
      nullptr,           // osc
      nullptr,           // dcs
      nullptr,           // resize
  };
};

// The callbacks are given this object's address, so it must stay where it is, which is why copying
// is deleted. The reset comes last so that the initial cursor properties already reach
// setTermProp, and the alternate screen is enabled before it so that programs can switch to it.
VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vterm_ = vterm_new(rows, columns);
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &Callbacks::kScreen, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &Callbacks::kFallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  vterm_free(vterm_);
}

// A sequence may be split over two calls, since the parser keeps its state between them.
void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

std::string VtermScreen::takeAnswers() {
  std::string answers;
  char buffer[256];
  // Reading removes the bytes from libvterm's output buffer, so the loop goes on until nothing is
  // left and a second call returns only newer answers.
  for (std::size_t got; (got = vterm_output_read(vterm_, buffer, sizeof buffer)) > 0;) {
    answers.append(buffer, got);
  }
  return answers;
}

void VtermScreen::resize(int rows, int columns) {
  // These are the bounds cell() checks, so they must change together with the emulator's own size.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

VtermScreen::Cell VtermScreen::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("VtermScreen::cell " + std::to_string(row) + "," +
                            std::to_string(column));
  }
  VTermScreenCell raw{};
  // libvterm counts rows and columns from 0.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  Cell result{};
  result.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  result.bold = raw.attrs.bold != 0;
  result.blink = raw.attrs.blink != 0;
  result.underline = raw.attrs.underline != 0;
  result.reverse = raw.attrs.reverse != 0;
  result.foreground = pcColour(raw.fg, true, result.bold);
  result.background = pcColour(raw.bg, false, false);
  // Swapping after the mapping lets a brightened foreground end up as the background: bold ANSI
  // red on black, reversed, gives foreground 0 and background 12.
  if (raw.attrs.reverse != 0) std::swap(result.foreground, result.background);
  return result;
}

std::string VtermScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    // The second half of a wide character holds no character of its own.
    if (raw.chars[0] == static_cast<std::uint32_t>(-1)) continue;
    appendUtf8(text, cell(row, column).character);
  }
  return text;
}

std::string VtermScreen::dumpCharacters() const {
  std::string out;
  for (int row = 1; row <= 25 && row <= rows_; ++row) {
    // The width is fixed at 80, so a narrower terminal makes cell() throw std::out_of_range.
    for (int column = 1; column <= 80; ++column) appendUtf8(out, cell(row, column).character);
    out += '\n';
  }
  return out;
}

std::string VtermScreen::dumpAttributes() const {
  std::string out;
  for (int row = 1; row <= 25 && row <= rows_; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell shown = cell(row, column);
      // The attribute byte has three bits for the background, so a bright one, as reversed bold
      // text can give, has no pair either.
      if (shown.foreground < 0 || shown.background < 0 || shown.background > 7) {
        out += "--";
        continue;
      }
      const int attribute = Attribute::of(shown.foreground, shown.background, shown.blink).value();
      constexpr char kHex[] = "0123456789ABCDEF";
      // The digits are upper case to match rowAttributes in ScreenDump: yellow, 14, on blue, 1,
      // without blink is "1E".
      out += kHex[(attribute >> 4) & 0xF];
      out += kHex[attribute & 0xF];
    }
    out += '\n';
  }
  return out;
}

int VtermScreen::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int VtermScreen::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

bool VtermScreen::cursorVisible() const {
  // The two ways of hiding are kept apart, so showing the cursor by one does not undo the other.
  return cursorVisible_ && !linuxCursorInvisible_;
}

VtermScreen::CursorShape VtermScreen::cursorShape() const {
  return cursorShape_;
}

bool VtermScreen::cursorBlinking() const {
  return cursorBlinking_;
}

}  // namespace veskamorlin::test
