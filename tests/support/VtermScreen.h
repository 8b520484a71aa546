#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace veskamorlin::test {

// A real terminal emulator (libvterm) in memory: feed it the bytes a program writes and
// read back what a user would see.
class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // What the emulator answers to the bytes fed so far (device attributes, status
  // strings), as a terminal sends it back to the program; taken once.
  std::string takeAnswers();
  void resize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  struct Cell {
    char32_t character;
    int foreground;
    int background;
    bool blink;
    bool bold;
    bool underline;
    bool reverse;  // applied to the colours as well
  };
  // foreground/background: the PC colour 0-15 / 0-7 the cell shows (mapped back from the
  // ANSI index or the exact VGA RGB), or -1 for the terminal's default colour. A colour
  // that is neither (a 256-colour index past 15, an RGB off the VGA palette) is -2. Bold
  // on one of the eight dark ANSI foregrounds shows as its bright colour, as the Linux
  // console shows it; reverse video is applied.
  Cell cell(int row, int column) const;  // 1-based
  std::string rowText(int row) const;    // UTF-8, all columns
  // The same two layers as tests/support/ScreenDump.h (characters as UTF-8; attributes as
  // two hex digits of the PC attribute byte per cell), over the top-left 25 x 80 (fewer
  // rows where the terminal has fewer), so the
  // emulator's screen compares against the model's golden fixtures in tests/fixtures. A
  // cell in a colour no PC attribute gives (the default colour, say) shows as "--".
  std::string dumpCharacters() const;
  std::string dumpAttributes() const;
  int cursorRow() const;     // 1-based
  int cursorColumn() const;  // 1-based
  bool cursorVisible() const;
  enum class CursorShape { Block, Underline, Bar };
  // DECSCUSR as the emulator keeps it; the Linux console's CSI ? n c is read here too
  // (1 hides the cursor, 2 is an underline, 3 to 6 a block, 0 the console's underline).
  CursorShape cursorShape() const;
  bool cursorBlinking() const;
  int bells() const { return bells_; }

  // The rows that scrolled off the top into the scrollback, oldest first, as UTF-8 text
  // of all columns, and whether any of their cells had a colour of its own.
  struct ScrolledRow {
    std::string text;
    bool coloured;
  };
  const std::vector<ScrolledRow>& scrollback() const { return scrollback_; }

 private:
  struct Callbacks;
  friend struct Callbacks;

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursorVisible_ = true;
  bool cursorBlinking_ = true;
  CursorShape cursorShape_ = CursorShape::Block;
  bool linuxCursorInvisible_ = false;
  int bells_ = 0;
  std::vector<ScrolledRow> scrollback_;
};

}  // namespace veskamorlin::test
