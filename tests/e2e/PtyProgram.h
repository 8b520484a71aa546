#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/VtermScreen.h"

namespace veskamorlin::test {

// A program running on the slave side of a pseudo-terminal, with everything it writes
// fed into a terminal emulator of the same size, so a test sees what a user would see.
//
// Waits are for a screen state, never for a fixed time: the master is polled in short
// slices and the emulator checked after every chunk of output, so a wait ends as soon as
// the state is there; the timeout only bounds a failure, whose message shows the screen.
//
// The harness keeps its own descriptor of the slave for the whole run. That is what lets
// it read the line discipline's settings before the program starts and after it has
// ended (termios belongs to the slave; once every slave descriptor is closed there is
// nothing left to ask), and it keeps the master from reporting a hang-up while the
// program is still starting or has just exited.
class PtyProgram {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultTimeout{10'000};
  static constexpr int kNotExited = -1;

  struct Options {
    std::vector<std::string> arguments;  // after the program's own name
    int rows = 25;
    int columns = 80;
    // The whole environment of the program; nothing else is inherited.
    std::map<std::string, std::string> environment = defaultEnvironment();
    // Blocked in the program from its start, as a parent's mask passes through exec.
    std::vector<int> blockedSignals;
    // The emulator answers the program's questions, as a real terminal does; false
    // makes it a terminal that never answers.
    bool answers = true;
    // Fed to the emulator before the program starts: the state a user's terminal is in.
    std::string emulatorSetup;
  };

  // TERM=xterm-256color with xterm's XTERM_VERSION, LANG and LC_ALL C.UTF-8, PATH and
  // HOME; no COLORTERM. The sanitizers' options pass through when the test itself runs
  // with them.
  static std::map<std::string, std::string> defaultEnvironment();

  // Starts the program at once. Throws std::system_error when it cannot be started
  // (including a path that cannot be executed).
  explicit PtyProgram(std::string path, Options options);
  explicit PtyProgram(std::string path) : PtyProgram(std::move(path), Options{}) {}
  // A program still running is killed (SIGKILL) and reaped.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Types the bytes as a terminal would send them: keys as their escape sequences.
  void send(std::string_view bytes);

  // Reads output until done(screen) holds. `what` names the awaited state in the failure
  // message. Fails at once when the program ends without reaching the state.
  [[nodiscard]] ::testing::AssertionResult waitFor(
      const std::function<bool(const VtermScreen&)>& done, std::string_view what,
      Duration timeout = kDefaultTimeout);
  // The row contains the text anywhere.
  [[nodiscard]] ::testing::AssertionResult waitForText(int row, std::string_view text,
                                                       Duration timeout = kDefaultTimeout);
  // The row shows the text starting at the column (1-based).
  [[nodiscard]] ::testing::AssertionResult waitForText(int row, int column, std::string_view text,
                                                       Duration timeout = kDefaultTimeout);

  // Reads the rest of the output until the program has ended and the pty holds nothing
  // more; returns the exit status (the status given to exit, or 128 + the signal that
  // ended it). On a timeout adds a failure showing the screen and returns kNotExited.
  int waitForExit(Duration timeout = kDefaultTimeout);
  // Sends the bytes, waits a little for the end, and sends them again as long as the
  // program runs with the terminal's echo off: for a program that throws away what is
  // typed during a short delay of its own before it waits for a key. Returns as
  // waitForExit.
  int pressUntilExit(std::string_view bytes, Duration timeout = kDefaultTimeout);

  // Tells the program's terminal that the window is now rows x columns (the kernel sends
  // SIGWINCH) and resizes the emulator to match.
  void resize(int rows, int columns);
  // Sends the signal to the program.
  void signal(int signalNumber);
  // The terminal goes away, as when its window is closed: the harness closes the master
  // (and its own slave), so the kernel hangs the line up. Nothing more is read after.
  void hangUp();

  bool exited() const { return exitStatus_.has_value(); }
  pid_t pid() const { return pid_; }

  // The slave's settings as they were just before the program started, as they are now
  // (while the harness still holds the slave), and as the program left them at its end.
  const termios& termiosBefore() const { return termiosBefore_; }
  termios termiosNow() const;
  const std::optional<termios>& termiosAfter() const { return termiosAfter_; }

  const VtermScreen& screen() const { return screen_; }
  // Every byte the program wrote, as written.
  const std::string& transcript() const { return transcript_; }
  // The emulator's screen as text, each row between bars, with the cursor's place and
  // state: for failure messages.
  std::string describeScreen() const;

 private:
  // Reads what output is there, waiting at most timeoutMs for the first byte. True when
  // something was fed to the emulator.
  bool pump(int timeoutMs);
  // Reaps the program if it has ended; true once it has.
  bool checkExit();
  void noteExit(int waitStatus);
  // After the end: closes the harness's slave so the master reports the end of the
  // output once the last byte is read, then reads up to there.
  void drain(std::chrono::steady_clock::time_point deadline);
  // Under the sanitizers the program's reports go to files in a folder of their own
  // instead of onto the screen; any report found at the end fails the test.
  void sendSanitizerReportsToFiles(std::map<std::string, std::string>& environment);
  void failOnSanitizerReports();

  std::string path_;
  int rows_;
  int columns_;
  bool answers_;
  VtermScreen screen_;
  int masterFd_ = -1;
  int slaveFd_ = -1;
  pid_t pid_ = -1;
  bool outputEnded_ = false;
  std::optional<int> exitStatus_;
  termios termiosBefore_{};
  std::optional<termios> termiosAfter_;
  std::string transcript_;
  std::string sanitizerFolder_;
};

// Compares two sets of terminal settings field by field (flags, line discipline, control
// characters, speeds); the failure names every field that differs.
::testing::AssertionResult sameTermios(const termios& expected, const termios& actual);

}  // namespace veskamorlin::test
