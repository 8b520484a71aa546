#pragma once

#include <termios.h>

#include <string>

namespace veskamorlin {

// The terminal taken over for the run: raw mode on the input side (every key at once,
// unechoed; Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+Q, Ctrl+\ and Enter as plain bytes), and the
// signals that must not leave it broken. Given back exactly as found when the session
// ends, and on the way out of a terminating signal.
//
// Signal handlers only write the prepared restore bytes, call tcsetattr and re-raise,
// or write one byte to the self-pipe that the wait loop watches. One session at a time.
class TtySession {
 public:
  // Events the self-pipe carries to the wait loop.
  static constexpr char kResized = 'W';
  static constexpr char kContinued = 'C';

  // inputFd is put into raw mode when it is a terminal; outputFd receives the restore
  // bytes. Either may be -1.
  TtySession(int inputFd, int outputFd);
  ~TtySession();
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;

  // The bytes that give the display back (attributes, cursor, scroll region), written on
  // every way out. Copied into storage the signal handlers can reach.
  void setRestoreBytes(const std::string& bytes);

  // The read end of the self-pipe, and the events waiting in it.
  int eventFd() const;
  std::string takeEvents();

  // After a return from suspension: raw mode again and the stop handler back.
  void resume();

  bool rawMode() const { return raw_; }

 private:
  void enterRawMode();
  void restore();

  int inputFd_;
  int outputFd_;
  bool raw_ = false;
  termios saved_{};
};

}  // namespace veskamorlin
