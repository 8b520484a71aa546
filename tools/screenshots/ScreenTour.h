#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SvgScreen.h"

namespace veskamorlin::test {
class PtyProgram;
class VtermScreen;
}  // namespace veskamorlin::test

namespace veskamorlin::screens {

// Walks the real program through its dialogue in a pseudo-terminal and keeps the screens
// worth showing as SVG pictures. Every picture is taken once the screen has reached the
// awaited state (text in place, the cursor where an entry waits or hidden), never after a
// fixed time, so the pictures come out the same on every run.
class ScreenTour {
 public:
  struct Stop {
    std::string name;  // also the file's name: <name>.svg
    std::string description;
    // Brings the program from the previous stop of its run to this screen; throws
    // std::runtime_error, with the screen as shown, when the program does not get there.
    std::function<void(test::PtyProgram&)> reach;
  };
  // The stops one start of the program passes, in order, and what its environment has
  // besides the usual.
  struct Run {
    std::vector<Stop> stops;
    std::map<std::string, std::string> environment;
  };

  // Every screen the tour knows, each run on a program of its own.
  static const std::vector<Run>& runs();
  static std::vector<std::string> screenNames();

  ScreenTour(std::string programPath, std::filesystem::path folder);

  // Writes the named screens (every screen when none is named) into the folder, making
  // it where needed, and returns the files written. A run ends at its last wanted stop,
  // and a run with none is not started. Throws std::invalid_argument for a name the tour
  // does not know.
  std::vector<std::filesystem::path> take(const std::set<std::string>& wanted) const;

  // The emulator's screen as the writer's cells and cursor.
  static SvgScreen picture(const test::VtermScreen& screen);

 private:
  std::string programPath_;
  std::filesystem::path folder_;
};

}  // namespace veskamorlin::screens
