#pragma once

namespace veskamorlin {

// The band of rows, always all 80 columns wide, in which line ends scroll and which
// the window clear blanks. Invariant: 1 <= top <= bottom <= 25.
struct TextWindow {
  int top = 1;
  int bottom = 24;

  bool contains(int row) const { return row >= top && row <= bottom; }
  bool operator==(const TextWindow&) const = default;
};

}  // namespace veskamorlin
