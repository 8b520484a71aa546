#pragma once

#include <cstdio>
#include <string>

#include "console/Devices.h"
#include "console/Screen.h"

struct screen;

namespace veskamorlin::bench {

// ncurses drawing the same screen states on a pseudo-terminal of 25 x 80, every state
// drawn whole with colour pairs and wide characters and brought out by one doupdate, and
// what comes out of the master: the bytes ncurses sends for the same run. Its line
// insert and delete (idlok) is on, so that it may scroll the window as the renderer does.
class NcursesDrawing {
 public:
  // Whether the terminal description is there at all.
  static bool available(const std::string& term);

  explicit NcursesDrawing(const std::string& term);
  ~NcursesDrawing();
  NcursesDrawing(const NcursesDrawing&) = delete;
  NcursesDrawing& operator=(const NcursesDrawing&) = delete;

  // What newterm and the set-up sent (usually nothing until the first update).
  std::string takeStart();
  // Draws the state and returns what doupdate sent.
  std::string draw(const Screen& screen, CursorShape cursor);
  // endwin: what gives the terminal back.
  std::string finish();

 private:
  // Everything written to the slave so far: a marker written after it shows where it
  // ends, as the pty keeps the order of what is written.
  std::string collect();

  int masterFd_ = -1;
  int slaveFd_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  struct screen* screen_ = nullptr;
  bool finished_ = false;
};

}  // namespace veskamorlin::bench
