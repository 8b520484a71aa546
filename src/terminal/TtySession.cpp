#include "terminal/TtySession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace veskamorlin {
namespace {

// A length the handlers read in one load, whatever interrupts its store.
using SignalLength = std::atomic<std::size_t>;
static_assert(SignalLength::is_always_lock_free);

// Everything the signal handlers touch: plain data, set up before any handler runs.
struct HandlerState {
  int ttyFd = -1;
  int outputFd = -1;
  // The run's settings are in force: saved is what gives the terminal back.
  volatile sig_atomic_t taken = 0;
  termios saved{};
  char restore[256] = {};
  SignalLength restoreLength = 0;
  // 25 rows of 80 three-byte glyphs, with room for the colour changes between them.
  char carried[TtySession::kCarriedCapacity] = {};
  SignalLength carriedLength = 0;
  char carriedCursorRow[TtySession::kCarriedRowCapacity] = {};
  SignalLength carriedCursorRowLength = 0;
  volatile sig_atomic_t stopAsked = 0;
  int pipeRead = -1;
  int pipeWrite = -1;

  // Back to nothing to give back, between sessions (the lengths first).
  void clear() {
    restoreLength.store(0);
    carriedLength.store(0);
    carriedCursorRowLength.store(0);
    taken = 0;
    stopAsked = 0;
    ttyFd = outputFd = pipeRead = pipeWrite = -1;
    saved = termios{};
  }
};
HandlerState handlerState;
bool sessionActive = false;

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A terminal whose output is held up (a stopped reader, flow control) gets this long;
// after that the restore bytes are dropped rather than keep the process from ending.
constexpr int kRestoreWriteLimitMs = 500;

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (fd >= 0 && length > 0) {
    pollfd writable{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&writable, 1, kRestoreWriteLimitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(writable.revents & POLLOUT)) return;
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// While the terminal is given back the process may stand in the background (a job
// stopped and then killed): SIGTTOU, blocked meanwhile, would stop it on the way out.
class BackgroundOutputAllowed {
 public:
  BackgroundOutputAllowed() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous_);
  }
  ~BackgroundOutputAllowed() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  BackgroundOutputAllowed(const BackgroundOutputAllowed&) = delete;
  BackgroundOutputAllowed& operator=(const BackgroundOutputAllowed&) = delete;

 private:
  sigset_t previous_{};
};

// The length, then the bytes: the fence keeps the compiler from reading any of them
// before the length that says they are whole.
std::size_t kept(const SignalLength& length) {
  const std::size_t count = length.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_acquire);
  return count;
}

void giveTerminalBack() {
  const BackgroundOutputAllowed allowed;
  writeAll(handlerState.outputFd, handlerState.restore, kept(handlerState.restoreLength));
  writeAll(handlerState.outputFd, handlerState.carried, kept(handlerState.carriedLength));
  writeAll(handlerState.outputFd, handlerState.carriedCursorRow,
           kept(handlerState.carriedCursorRowLength));
  if (handlerState.taken) ::tcsetattr(handlerState.ttyFd, TCSAFLUSH, &handlerState.saved);
}

// The length is emptied while the bytes change, and set once they are whole: a handler
// that interrupts the copy writes nothing of them rather than a torn sequence.
void keep(std::string_view bytes, char* storage, SignalLength& length) {
  length.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::copy(bytes.begin(), bytes.end(), storage);
  std::atomic_signal_fence(std::memory_order_release);
  length.store(bytes.size(), std::memory_order_relaxed);
}

void onTerminatingSignal(int signal) {
  const int savedErrno = errno;
  giveTerminalBack();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

void notify(char event) {
  const int savedErrno = errno;
  if (handlerState.pipeWrite >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(handlerState.pipeWrite, &event, 1);
  }
  errno = savedErrno;
}

void onStop(int) {
  handlerState.stopAsked = 1;
  notify(TtySession::kStopped);
}

void onResize(int) {
  notify(TtySession::kResized);
}
void onContinue(int) {
  notify(TtySession::kContinued);
}

// Whether the system would carry out a stop of this process group. It drops the stop
// of a group that no shell could resume (an orphaned group: a terminal's own command,
// ssh -t), and whether a group is one depends on every member's parent, which no call
// tells: a child of ours, in our group, tries the stop for us. Where no child can be
// made, the stop is tried as it comes.
bool stopWouldBeCarriedOut() {
  const pid_t child = ::fork();
  if (child < 0) return true;
  if (child == 0) {
    // Nothing of the run's: no restore of the terminal, no event in the run's pipe.
    for (int signal : kTerminatingSignals) ::signal(signal, SIG_DFL);
    for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) ::signal(signal, SIG_DFL);
    ::raise(SIGTSTP);
    ::_exit(0);
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child, &status, WUNTRACED);
  } while (reaped < 0 && errno == EINTR);
  // A child that is gone unseen (SIGCHLD ignored: reaped at once) did not stop.
  const bool stopped = reaped == child && WIFSTOPPED(status);
  if (stopped) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return stopped;
}

void install(int signal, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  if (::sigaction(signal, &action, nullptr) != 0) {
    // Without its handlers the run could not give the terminal back: no run at all.
    throw std::system_error(errno, std::generic_category(), "sigaction");
  }
}

}  // namespace

TtySession::TtySession(int inputFd, int outputFd) : outputFd_(outputFd) {
  if (sessionActive) throw std::logic_error("one terminal session at a time");
  sessionActive = true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
  handlerState.clear();
  handlerState.pipeRead = fds[0];
  handlerState.pipeWrite = fds[1];
  handlerState.outputFd = outputFd_ >= 0 && ::isatty(outputFd_) ? outputFd_ : -1;
  if (inputFd >= 0 && ::isatty(inputFd) && ::tcgetattr(inputFd, &saved_) == 0) {
    ttyFd_ = inputFd;
    mode_ = Mode::Raw;
  } else if (handlerState.outputFd >= 0 && ::tcgetpgrp(outputFd_) == ::getpgrp() &&
             ::tcgetattr(outputFd_, &saved_) == 0) {
    // Only in the foreground: from the background, changing the terminal would stop
    // the program, and what is typed goes to the shell anyway.
    ttyFd_ = outputFd_;
    mode_ = Mode::Quiet;
  }
  if (mode_ != Mode::None) {
    handlerState.ttyFd = ttyFd_;
    handlerState.saved = saved_;
  }
  // A reader that went away shows as EPIPE on write, not as a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  for (int signal : kTerminatingSignals) install(signal, onTerminatingSignal, 0);
  for (int signal : kCrashSignals) install(signal, onTerminatingSignal, SA_RESETHAND);
  install(SIGTSTP, onStop, 0);
  install(SIGCONT, onContinue);
  install(SIGWINCH, onResize);
  takeTerminal();
}

TtySession::~TtySession() {
  restore();
  for (int signal : kTerminatingSignals) ::signal(signal, SIG_DFL);
  for (int signal : kCrashSignals) ::signal(signal, SIG_DFL);
  for (int signal : {SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) ::signal(signal, SIG_DFL);
  ::close(handlerState.pipeRead);
  ::close(handlerState.pipeWrite);
  handlerState.clear();
  sessionActive = false;
}

void TtySession::takeTerminal() {
  if (mode_ == Mode::None) return;
  termios changed = saved_;
  if (mode_ == Mode::Raw) {
    changed.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP |
                                              IXON | IXOFF | IXANY);
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    changed.c_cflag |= CS8;
    // The renderer sends its own CR LF; the system's would make each of them CR CR LF.
    changed.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  } else {
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  }
  changed.c_cc[VMIN] = 1;
  changed.c_cc[VTIME] = 0;
  // Keys typed before the terminal is taken (or while it was given back) are the
  // user's type-ahead: they stay, and are read as keys.
  handlerState.taken = ::tcsetattr(ttyFd_, TCSANOW, &changed) == 0;
}

void TtySession::restore() {
  giveTerminalBack();
  handlerState.taken = 0;
}

void TtySession::setRestoreBytes(std::string_view bytes) {
  if (bytes.size() > sizeof handlerState.restore) {
    throw std::length_error("restore bytes beyond the handlers' storage");
  }
  keep(bytes, handlerState.restore, handlerState.restoreLength);
}

void TtySession::setCarriedRows(std::string_view rows) {
  // The cursor's row first: it belonged to the rows before these.
  handlerState.carriedCursorRowLength.store(0, std::memory_order_relaxed);
  keep(lastRowsWithin(rows, kCarriedCapacity), handlerState.carried, handlerState.carriedLength);
}

void TtySession::setCarriedCursorRow(std::string_view row) {
  if (row.size() > kCarriedRowCapacity) row = {};
  keep(row, handlerState.carriedCursorRow, handlerState.carriedCursorRowLength);
}

std::string_view TtySession::lastRowsWithin(std::string_view rows, std::size_t capacity) {
  if (rows.size() <= capacity) return rows;
  // A row starts after a line end; the first one that leaves few enough bytes.
  const std::size_t earliest = rows.size() - capacity;
  if (rows[earliest - 1] == '\n') return rows.substr(earliest);
  const std::size_t lineEnd = rows.find('\n', earliest);
  return lineEnd == std::string_view::npos ? std::string_view{} : rows.substr(lineEnd + 1);
}

int TtySession::eventFd() const {
  return handlerState.pipeRead;
}

std::string TtySession::takeEvents() {
  std::string events;
  char buffer[64];
  for (;;) {
    const ssize_t got = ::read(handlerState.pipeRead, buffer, sizeof buffer);
    if (got <= 0) break;
    events.append(buffer, static_cast<std::size_t>(got));
  }
  return events;
}

bool TtySession::stopAsked() {
  return handlerState.stopAsked != 0;
}

void TtySession::suspend(const std::function<bool()>& takeTyped) {
  const bool carriedOut = stopWouldBeCarriedOut();
  {
    const BackgroundOutputAllowed allowed;
    writeAll(handlerState.outputFd, handlerState.restore, kept(handlerState.restoreLength));
    // Settings given back for a stop that does not come would only put the keys typed
    // meanwhile through the shell's (Enter made a line feed, echoed).
    if (carriedOut && handlerState.taken) {
      // Read as late as can be, after the display's bytes, which may wait for a slow
      // terminal: a key typed until the settings change is still the run's. A quiet
      // terminal's keys were never the run's.
      const bool unreadLeft = mode_ == Mode::Quiet || takeTyped();
      if (unreadLeft) ::tcflush(ttyFd_, TCIFLUSH);
      // Not TCSAFLUSH: its wait for the output to drain never ends behind a Ctrl+S.
      ::tcsetattr(ttyFd_, TCSANOW, &saved_);
    }
  }
  // Every stop asked for until now is this one.
  handlerState.stopAsked = 0;
  if (!carriedOut) return;
  // Stops the process until SIGCONT; should the group have lost its last shell since
  // the look above, the system drops the signal and the run goes straight on.
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // The handler first: a stop that comes before it still finds the terminal given back
  // and simply stops the process again; one that comes after it is asked of the loop.
  install(SIGTSTP, onStop, 0);
  takeTerminal();
}

void TtySession::resume() {
  takeTerminal();
}

}  // namespace veskamorlin
