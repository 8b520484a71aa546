#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/Screen.h"
#include "console/ScreenImage.h"
#include "protocol/AnsiWriter.h"
#include "protocol/TerminalFrame.h"

namespace veskamorlin {

// What of the last screen stays on the user's screen after leaving the alternate one: the
// rows from the top of what the terminal showed down to the cursor, as lines in their PC
// colours. Kept from call to call, since the signal handlers want them ready after every
// key: a frame changes few rows, and only those are made again; the cursor's row, which
// changes with every key and mostly at its end, is made again from its first change.
class CarriedRows {
 public:
  // Where the screen stands on the terminal: the screen's row shown on the terminal's row
  // 1, and how many of the terminal's rows show the screen.
  struct Placing {
    int firstRow;
    int rowsShown;
  };
  // The rows above the cursor's, which change seldom, with a count of the times they were
  // made again; and the cursor's row, as far as the cursor.
  struct Parts {
    std::string_view above;
    unsigned aboveMade;
    std::string_view cursorRow;
  };
  // Nothing where the cursor stands above what is shown or at the top left, and nothing
  // without an alternate screen, where the screen itself stays.
  Parts parts(const ScreenImage& screen, Placing placing, AnsiWriter& writer);
  // Both parts as one string.
  const std::string& joined(const ScreenImage& screen, Placing placing, AnsiWriter& writer);

 private:
  // The cursor's row of `screen`, as far as `columns`, made again from its first change.
  void carryCursorRow(const ScreenImage& screen, int row, int columns, AnsiWriter& writer);
  // No rows above the cursor's, counted as made again where there were some.
  Parts noneAbove();

  // The rows' bytes row by row, from the cells they were made of.
  std::array<std::string, Screen::kRows> rows_{};
  // The stamps of the screen's rows they were made from (none yet), side by side: a key
  // looks at every one of them.
  std::array<std::uint64_t, Screen::kRows> madeFrom_ = ScreenImage::kNoStamps;
  // The rows above the cursor's as joined last, and how often they were joined.
  int fullRows_ = -1;
  int firstRow_ = 0;
  std::string above_;
  unsigned aboveMade_ = 0;
  // The cursor's row, as far as the cursor: the cells it was made of and those cells as
  // the lines show them, and after each of them the bytes' length and the pen, so that a
  // key's change is written from there on. Kept whole from key to key, so that a key
  // touches only the cells from its change on.
  struct CursorRow {
    std::array<ScreenCell, Screen::kColumns> cells{};
    FrameRow shown{};
    std::array<std::uint16_t, Screen::kColumns> ends{};
    std::array<std::optional<std::uint8_t>, Screen::kColumns> pens{};
    int row = 0;
    int columns = 0;
    std::uint64_t madeFrom = 0;
    std::string bytes;  // ended by the writer's kCarriedRowEnd
  };
  CursorRow cursorRow_;
  std::string joined_;
};

}  // namespace veskamorlin
