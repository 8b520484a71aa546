#pragma once

#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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
// Handlers of the signals that end the run write the prepared restore bytes, call
// tcsetattr and re-raise; every other handler only writes one byte to the self-pipe that
// the wait loop watches. A stop is carried out by the loop (suspend), which reads what has
// been typed before it gives the settings back: a handler that gave the terminal back
// between the loop's poll and its read would leave the keys to the shell and the read
// waiting for a whole line. One session at a time.
class TtySession {
 public:
  // Events the self-pipe carries to the wait loop.
  static constexpr char kResized = 'W';
  static constexpr char kContinued = 'C';
  static constexpr char kStopped = 'S';

  // inputFd is put into raw mode when it is a terminal; otherwise outputFd, when it is
  // the terminal in whose foreground the program runs, is kept quiet. outputFd receives
  // the restore bytes. Either may be -1.
  TtySession(int inputFd, int outputFd);
  ~TtySession();
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;

  // What the signal handlers can hold of the carried rows above the cursor's, and of the
  // cursor's row (80 cells, each in colours of its own).
  static constexpr std::size_t kCarriedCapacity = 16384;
  static constexpr std::size_t kCarriedRowCapacity = 4096;

  // The bytes that give the display back (attributes, cursor, scroll region, the user's
  // screen), written on every way out, a suspension included. Copied into storage the
  // signal handlers can reach; more than it holds is a fault of the program
  // (std::length_error), never a restore cut short.
  void setRestoreBytes(std::string_view bytes);
  // What follows them when the run ends for good (a terminating signal, the session's
  // end) but not at a suspension: the screen's rows carried back onto the user's screen,
  // each ended by its own line end. Rows beyond the storage's size are left out from the
  // top: the rows nearest the cursor, the question being answered, are the ones kept.
  // The cursor's own row, which changes with every key, follows them, handed over on its
  // own: until then, none.
  void setCarriedRows(std::string_view rows);
  // The cursor's row as far as the cursor, with its line end, after the carried rows:
  // nothing where it does not fit the storage.
  void setCarriedCursorRow(std::string_view row);
  // The last whole rows of `rows` within `capacity` bytes.
  static std::string_view lastRowsWithin(std::string_view rows, std::size_t capacity);

  // The read end of the self-pipe, and the events waiting in it.
  int eventFd() const;
  std::string takeEvents();

  // A stop was asked for (SIGTSTP) and not yet carried out: looked at where a write was
  // cut short, so that a terminal that holds the output up still lets the run stop.
  static bool stopAsked();
  // Carries out a stop: the display given back; then, with the keys still the run's,
  // takeTyped reads what the terminal holds without waiting and says whether it had to
  // leave some of it unread (the program holds as many keys as it can): that rest is
  // thrown away, so that it does not reach the shell as a command. Then the settings
  // given back, the process stopped until SIGCONT, and the terminal taken again. What
  // is typed while the process is stopped is the shell's; what the shell leaves of it
  // is read as keys after the return. Where no shell could resume the process, the
  // system would not stop it: then the display alone is given back, to be drawn again
  // at once, and the keys stay the run's.
  void suspend(const std::function<bool()>& takeTyped);
  // After SIGCONT from a stop the program did not carry out itself (SIGSTOP): the
  // terminal taken again, since the shell has set it up for itself meanwhile.
  void resume();

 private:
  enum class Mode { None, Raw, Quiet };
  void takeTerminal();
  void restore();

  int outputFd_;
  // The terminal whose settings the run changes, and how.
  int ttyFd_ = -1;
  Mode mode_ = Mode::None;
  termios saved_{};
};

}  // namespace veskamorlin
