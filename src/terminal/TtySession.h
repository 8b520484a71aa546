#pragma once

#include <termios.h>

#include <string>

namespace veskamorlin {

// The terminal taken over for the run: raw mode on the input side (every key at once,
// unechoed; Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+Q, Ctrl+\ and Enter as plain bytes), and the
// signals that must not leave it broken. Where the keys come from a pipe or a file but
// the screen is a terminal, that terminal is kept quiet instead: what is typed at it is
// neither echoed onto the screen nor gathered into lines, while its interrupt keys stay
// signals. Given back exactly as found when the session ends, and on the way out of a
// terminating signal; what was typed at it meanwhile is thrown away then, so that none
// of it reaches the shell as a command.
//
// Signal handlers only write the prepared restore bytes, call tcsetattr and re-raise,
// or write one byte to the self-pipe that the wait loop watches. One session at a time.
class TtySession {
 public:
  // Events the self-pipe carries to the wait loop.
  static constexpr char kResized = 'W';
  static constexpr char kContinued = 'C';

  // inputFd is put into raw mode when it is a terminal; otherwise outputFd, when it is
  // the terminal in whose foreground the program runs, is kept quiet. outputFd receives
  // the restore bytes. Either may be -1.
  TtySession(int inputFd, int outputFd);
  ~TtySession();
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;

  // The bytes that give the display back (attributes, cursor, scroll region, the user's
  // screen), written on every way out, a suspension included. Copied into storage the
  // signal handlers can reach.
  void setRestoreBytes(const std::string& bytes);
  // What follows them when the run ends for good (a terminating signal, the session's
  // end) but not at a suspension: the screen's rows carried back onto the user's screen.
  // Bytes beyond the storage's size are not kept at all: the restore alone is written.
  void setCarriedRows(const std::string& bytes);

  // The read end of the self-pipe, and the events waiting in it.
  int eventFd() const;
  std::string takeEvents();

  // After a return from suspension: the terminal taken again and the stop handler back.
  // True when the display had been given back meanwhile (the stop handler ran).
  bool resume();

 private:
  enum class Mode { None, Raw, Quiet };
  void takeTerminal();
  void restore();

  int outputFd_;
  // The terminal whose settings the run changes, and how.
  int ttyFd_ = -1;
  Mode mode_ = Mode::None;
  bool taken_ = false;
  termios saved_{};
};

}  // namespace veskamorlin
