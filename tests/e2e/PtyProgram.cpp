/*
 * Starts a program on a new pseudo-terminal and drives it: typed bytes go to the master, output
 * read from it goes to the transcript and the emulator, and the emulator's answers go back as
 * input. All reading happens in pump, which the waits call in slices of at most 20 ms; after a
 * slice that fed nothing, checkExit reaps the program if it has ended, without blocking. On
 * reaping, noteExit must read the terminal settings before drain closes the harness's slave and
 * reads the rest of the output. The failure messages are built from describeScreen and, for
 * settings, from sameTermios.
 */
#include "e2e/PtyProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "kit/TestKit.h"

namespace veskamorlin::test {
namespace {

using Clock = std::chrono::steady_clock;

// How long one poll of the master may block. Output ends a slice at once; the slice only
// bounds how late an exit without output (or the deadline) is noticed.
constexpr int kSliceMs = 20;
// How long pressUntilExit waits for the end before it types the bytes again.
constexpr std::chrono::milliseconds kRetryInterval{250};
// The end of output normally shows at once after the exit; this only bounds the case of
// a descendant that keeps the terminal open.
constexpr std::chrono::milliseconds kDrainLimit{2'000};

// Reads errno at the time of the call, so it must directly follow the failed system call, with
// nothing between that could change errno.
std::system_error systemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The time left, cut to one slice: 500 ms left gives 20, 7 ms gives 7, and a deadline already past
// gives 0. The lower bound matters because poll takes a negative timeout as no limit at all.
int sliceUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
}

// Sets the caller's variable to -1, so closing the same descriptor again does nothing; the
// constructor's catch block and the destructor rely on that.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Between fork and exec: system calls only; everything was prepared before the fork.
[[noreturn]] void becomeChild(int masterFd, int slaveFd, int errorFd, char* const argv[],
                              char* const envp[], const sigset_t& blocked) {
  ::close(masterFd);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  // Exec resets caught signals by itself but leaves ignored ones ignored. Without this loop, a
  // signal ignored in the test process would stay ignored in the program.
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    ::sigaction(signalNumber, &defaults, nullptr);  // fails harmlessly for SIGKILL and the like
  }
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  // A session of its own with the slave as controlling terminal and standard streams.
  if (::login_tty(slaveFd) == 0) ::execve(argv[0], argv, envp);
  // Reached only when login_tty or execve failed. errno is saved before the write can change it,
  // and the parent turns the number into its exception. _exit then leaves without running the exit
  // handlers or flushing the stdio buffers copied from the parent.
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(errorFd, &error, sizeof error);
  ::_exit(127);
}

using test::decodeUtf8;

std::string escapeBytes(std::string_view bytes) {
  return shownBytes(bytes);
}

const char* shapeName(VtermScreen::CursorShape shape) {
  switch (shape) {
    case VtermScreen::CursorShape::Block:
      return "block";
    case VtermScreen::CursorShape::Underline:
      return "underline";
    case VtermScreen::CursorShape::Bar:
      return "bar";
  }
  return "?";
}

struct FlagName {
  tcflag_t flag;
  const char* name;
};

const FlagName kInputFlags[] = {{IGNBRK, "IGNBRK"},   {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"},
                                {PARMRK, "PARMRK"},   {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"},
                                {INLCR, "INLCR"},     {IGNCR, "IGNCR"},   {ICRNL, "ICRNL"},
                                {IXON, "IXON"},       {IXANY, "IXANY"},   {IXOFF, "IXOFF"},
                                {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
const FlagName kOutputFlags[] = {
    {OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}, {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}};
// CSIZE is a mask of several bits, not a single flag. A change from CS8 to CS7 still prints
// +CSIZE, because some of its bits stay set; the octal values in front show the real change.
const FlagName kControlFlags[] = {{CSIZE, "CSIZE"},   {CSTOPB, "CSTOPB"}, {CREAD, "CREAD"},
                                  {PARENB, "PARENB"}, {PARODD, "PARODD"}, {HUPCL, "HUPCL"},
                                  {CLOCAL, "CLOCAL"}};
const FlagName kLocalFlags[] = {{ISIG, "ISIG"},       {ICANON, "ICANON"}, {ECHO, "ECHO"},
                                {ECHOE, "ECHOE"},     {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
                                {NOFLSH, "NOFLSH"},   {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"},
                                {ECHOPRT, "ECHOPRT"}, {ECHOKE, "ECHOKE"}, {IEXTEN, "IEXTEN"}};

// Adds one line for a field that differs and nothing for one that agrees, which sameTermios relies
// on. With ICANON and ECHO both cleared and no other bit set, c_lflag reads "012 -> 0: -ICANON
// -ECHO".
template <std::size_t N>
void compareFlags(std::ostringstream& out, const char* field, tcflag_t expected, tcflag_t actual,
                  const FlagName (&names)[N]) {
  if (expected == actual) return;
  char values[64];
  std::snprintf(values, sizeof values, "%s %#o -> %#o:", field, expected, actual);
  out << "\n  " << values;
  tcflag_t named = 0;
  for (const FlagName& flag : names) {
    named |= flag.flag;
    if ((expected & flag.flag) == (actual & flag.flag)) continue;
    out << ' ' << ((actual & flag.flag) ? '+' : '-') << flag.name;
  }
  // Bits that no entry of the table covers have no name to print, but a change in them must still
  // be visible.
  if (((expected ^ actual) & ~named) != 0) out << " (and other bits)";
}

}  // namespace

std::map<std::string, std::string> PtyProgram::defaultEnvironment() {
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"TERM", "xterm-256color"},
      // The emulator takes everything xterm does: the program is to send it all.
      {"XTERM_VERSION", "XTerm(379)"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
  };
  const char* home = std::getenv("HOME");
  environment["HOME"] = home ? home : "/";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  return environment;
}

PtyProgram::PtyProgram(std::string path, Options options)
    : path_(std::move(path)),
      rows_(options.rows),
      columns_(options.columns),
      answers_(options.answers),
      screen_(options.rows, options.columns) {
  // The setup may itself make the emulator answer. Those answers are taken and dropped here;
  // otherwise the first pump would type them into the program.
  screen_.feed(options.emulatorSetup);
  screen_.takeAnswers();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // The size is given at creation, so the program finds the right rows and columns from its first
  // look.
  if (::openpty(&masterFd_, &slaveFd_, nullptr, nullptr, &size) != 0) throw systemError("openpty");
  int errorPipe[2] = {-1, -1};
  try {
    // Close-on-exec keeps both descriptors out of other programs the test starts meanwhile; a
    // slave copy held there would keep the end of this program's output from showing. The
    // non-blocking master lets send and pump get EAGAIN instead of hanging on a full input or an
    // empty output.
    if (::fcntl(masterFd_, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(slaveFd_, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK) != 0) {
      throw systemError("fcntl on the pty");
    }
    if (::tcgetattr(slaveFd_, &termiosBefore_) != 0) throw systemError("tcgetattr");

    // Must come before the environment strings are built, because it may add to the map they are
    // made from.
    sendSanitizerReportsToFiles(options.environment);
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment;
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
    // argv and envp hold pointers into path_, the arguments and the environment strings, so none
    // of these may change before the fork. execve takes the path as it stands, without a search
    // through PATH.
    std::vector<char*> argv{path_.data()};
    for (std::string& argument : options.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signalNumber : options.blockedSignals) sigaddset(&blocked, signalNumber);
    // The exec's failure comes back through a pipe that the exec itself closes.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) throw systemError("pipe2");
    pid_ = ::fork();
    if (pid_ < 0) throw systemError("fork");
    if (pid_ == 0) {
      becomeChild(masterFd_, slaveFd_, errorPipe[1], argv.data(), envp.data(), blocked);
    }
    // The parent's copy of the write end has to go first: while it is open, the read below would
    // never see the end of the pipe after a successful exec.
    closeFd(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do {
      got = ::read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    closeFd(errorPipe[0]);
    // A successful exec closes the pipe and the read returns 0, so the constructor returns only
    // once the new program is in place. Bytes in the pipe are the child's errno; that child is
    // reaped here, so no zombie stays behind.
    if (got > 0) {
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      throw std::system_error(childError, std::generic_category(), "cannot start " + path_);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the descriptors are closed
    // here. Those never opened or already closed are -1 and are skipped.
    closeFd(errorPipe[0]);
    closeFd(errorPipe[1]);
    closeFd(masterFd_);
    closeFd(slaveFd_);
    throw;
  }
}

PtyProgram::~PtyProgram() {
  // After exited() the process has been reaped and its number may belong to another one, so it
  // must not be signalled.
  if (pid_ > 0 && !exited()) {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(masterFd_);
  closeFd(slaveFd_);
  // Comes last, when the program itself can no longer add to its reports.
  failOnSanitizerReports();
}

void PtyProgram::sendSanitizerReportsToFiles(std::map<std::string, std::string>& environment) {
  // Without sanitizer options in the environment, no folder is made and sanitizerFolder_ stays
  // empty, which also turns off the check at the end.
  if (!environment.contains("ASAN_OPTIONS") && !environment.contains("UBSAN_OPTIONS")) return;
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/veskamorlin-sanitizer-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw systemError("mkdtemp");
  sanitizerFolder_ = folder;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // If only one of the two variables is set, this creates the other, so both runtimes write to
    // the folder. "halt_on_error=1" becomes "halt_on_error=1:log_path=" followed by the folder and
    // "/report"; an empty value gets no colon.
    std::string& value = environment[name];
    value += (value.empty() ? "" : ":") + std::string("log_path=") + sanitizerFolder_ + "/report";
  }
}

void PtyProgram::failOnSanitizerReports() {
  if (sanitizerFolder_.empty()) return;
  namespace fs = std::filesystem;
  // The destructor calls this, so opening and removing the folder report trouble through an error
  // code instead of throwing.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(sanitizerFolder_, ignored)) {
    std::ifstream file(entry.path());
    std::stringstream report;
    report << file.rdbuf();
    ADD_FAILURE() << "sanitizer report from " << path_ << ":\n" << report.str();
  }
  fs::remove_all(sanitizerFolder_, ignored);
}

void PtyProgram::send(std::string_view bytes) {
  const auto deadline = Clock::now() + kDefaultTimeout;
  // When the program ends before taking everything, the rest of the bytes is dropped without an
  // error. After hangUp there is no master left, and the write below throws.
  while (!bytes.empty() && !exited()) {
    const ssize_t put = ::write(masterFd_, bytes.data(), bytes.size());
    if (put > 0) {
      // The terminal may take only part of the bytes; the next round goes on behind that part.
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) throw systemError("writing to the pty");
    // The program's input is full: read its output meanwhile, so that a program blocked
    // on writing can go on and read.
    if (Clock::now() >= deadline) throw std::runtime_error("the program takes no more input");
    pollfd ready{masterFd_, POLLIN | POLLOUT, 0};
    // Wakes as soon as there is output to read or room to write, and after one slice at the
    // latest.
    if (::poll(&ready, 1, kSliceMs) > 0 && (ready.revents & POLLIN)) pump(0);
    // A program that dies with its input full would otherwise hold this loop until the deadline.
    checkExit();
  }
}

void PtyProgram::hangUp() {
  // With the slave gone, noteExit cannot ask for the final settings, so termiosAfter stays empty
  // after a hang-up. Setting outputEnded_ keeps pump from touching the closed master while a wait
  // for the exit goes on.
  closeFd(slaveFd_);
  closeFd(masterFd_);
  outputEnded_ = true;
}

// Feeds at most one chunk per call, so the waits can look at the screen between chunks. False can
// mean that the time ran out, a signal interrupted the poll, nothing was there to read or the
// output has ended; the waits answer each of these with checkExit.
bool PtyProgram::pump(int timeoutMs) {
  if (outputEnded_) {
    // Nothing more can come: only the time passes until the program ends.
    if (timeoutMs > 0) ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return false;
  }
  pollfd readable{masterFd_, POLLIN, 0};
  const int ready = ::poll(&readable, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return false;
    throw systemError("poll on the pty");
  }
  if (ready == 0) return false;
  for (;;) {
    char buffer[16384];
    const ssize_t got = ::read(masterFd_, buffer, sizeof buffer);
    if (got > 0) {
      const std::string_view chunk(buffer, static_cast<std::size_t>(got));
      transcript_ += chunk;
      screen_.feed(chunk);
      const std::string answers = screen_.takeAnswers();
      if (answers_ && !answers.empty()) {
        // Small, and written at once: the pty's input has room for them.
        [[maybe_unused]] const ssize_t put = ::write(masterFd_, answers.data(), answers.size());
      }
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return false;
    // EIO (or end of file): no descriptor of the slave is open any more and everything
    // written to it has been read.
    outputEnded_ = true;
    return false;
  }
}

// Once this returns true, the status is stored and drain has run, so callers find the last output
// already on the screen.
bool PtyProgram::checkExit() {
  if (exited()) return true;
  if (pid_ <= 0) return false;
  int status;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  // waitpid gives 0 while the program still runs.
  if (reaped != pid_) return false;
  // The order matters: noteExit reads the settings through the slave that drain closes first
  // thing.
  noteExit(status);
  drain(Clock::now() + kDrainLimit);
  return true;
}

void PtyProgram::noteExit(int waitStatus) {
  // As in a shell: exit 3 gives 3, and an end by SIGTERM, number 15, gives 128 + 15 = 143.
  exitStatus_ = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
  termios after{};
  if (slaveFd_ >= 0 && ::tcgetattr(slaveFd_, &after) == 0) termiosAfter_ = after;
}

void PtyProgram::drain(Clock::time_point deadline) {
  closeFd(slaveFd_);
  while (!outputEnded_ && Clock::now() < deadline) pump(sliceUntil(deadline));
}

::testing::AssertionResult PtyProgram::waitFor(const std::function<bool(const VtermScreen&)>& done,
                                               std::string_view what, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looked at before the exit and the deadline, so a state already on the screen succeeds even
    // after the program has ended. With a timeout of zero, only what was fed so far counts.
    if (done(screen_)) return ::testing::AssertionSuccess();
    if (exited()) {
      return ::testing::AssertionFailure() << "the program ended with status " << *exitStatus_
                                           << " without showing " << what << "\n"
                                           << describeScreen();
    }
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "waited " << timeout.count() << " ms in vain for " << what << "\n"
             << describeScreen();
    }
    // The exit is looked for only when a slice brought nothing, so waiting output is shown first.
    if (!pump(sliceUntil(deadline))) checkExit();
  }
}

::testing::AssertionResult PtyProgram::waitForText(int row, std::string_view text,
                                                   Duration timeout) {
  std::ostringstream what;
  what << "\"" << text << "\" on row " << row;
  return waitFor(
      [row, text](const VtermScreen& screen) {
        return screen.rowText(row).find(text) != std::string::npos;
      },
      what.str(), timeout);
}

::testing::AssertionResult PtyProgram::waitForText(int row, int column, std::string_view text,
                                                   Duration timeout) {
  std::ostringstream what;
  what << "\"" << text << "\" on row " << row << " from column " << column;
  // One element per character, to compare cell by cell: "╔═" is six bytes in UTF-8 but two cells.
  const std::u32string expected = decodeUtf8(text);
  const int lastColumn = columns_;
  return waitFor(
      [row, column, &expected, lastColumn](const VtermScreen& screen) {
        // Text that would run past the right edge can never match, and the check keeps the loop
        // from asking for cells outside the screen. Three characters from column 79 of 80 would
        // end at 81.
        if (column + static_cast<int>(expected.size()) - 1 > lastColumn) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          char32_t shown = screen.cell(row, column + static_cast<int>(i)).character;
          if (shown == 0) shown = U' ';  // a cell never written reads as a blank
          if (shown != expected[i]) return false;
        }
        return true;
      },
      what.str(), timeout);
}

// Output is read during the wait, because a program blocked on a full terminal would never reach
// its end. Called again after the exit, it returns the stored status at once.
int PtyProgram::waitForExit(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exited()) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program still runs after " << timeout.count() << " ms\n"
                    << describeScreen();
      return kNotExited;
    }
    if (!pump(sliceUntil(deadline))) checkExit();
  }
  return *exitStatus_;
}

int PtyProgram::pressUntilExit(std::string_view bytes, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exited()) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program still runs after " << timeout.count() << " ms of typing \""
                    << escapeBytes(bytes) << "\"\n"
                    << describeScreen();
      return kNotExited;
    }
    // Once the program has given the terminal back its echo, the key was taken and the end
    // is under way: a press sent then would show on the screen.
    termios now{};
    // On Linux the master answers with the settings the slave has. If the question fails, the
    // bytes are sent as if echo were off.
    const bool echoes = ::tcgetattr(masterFd_, &now) == 0 && (now.c_lflag & ECHO) != 0;
    if (!echoes) send(bytes);
    // The last interval is cut to the total timeout: with 100 ms left, the wait is 100 ms and not
    // 250.
    const auto retryAt = std::min(deadline, Clock::now() + kRetryInterval);
    while (!exited() && Clock::now() < retryAt) {
      if (!pump(sliceUntil(retryAt))) checkExit();
    }
  }
  return *exitStatus_;
}

void PtyProgram::resize(int rows, int columns) {
  // What was written for the old size is shown at the old size.
  while (pump(0)) {
  }
  // waitForText takes the right edge from columns_, and describeScreen walks rows_, so both must
  // follow the new size.
  rows_ = rows;
  columns_ = columns;
  // Nothing is read between here and the ioctl, so whatever the program draws after its SIGWINCH
  // meets an emulator of the new size.
  screen_.resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(masterFd_, TIOCSWINSZ, &size) != 0) throw systemError("TIOCSWINSZ");
}

void PtyProgram::signal(int signalNumber) {
  // Does nothing after the exit, when the process number may already belong to another process.
  if (pid_ > 0 && !exited() && ::kill(pid_, signalNumber) != 0) throw systemError("kill");
}

termios PtyProgram::termiosNow() const {
  termios now{};
  // Both drain and hangUp close the slave. After a normal end, the last settings are in
  // termiosAfter.
  if (slaveFd_ < 0) throw std::logic_error("the pty is closed: the program has ended");
  if (::tcgetattr(slaveFd_, &now) != 0) throw systemError("tcgetattr");
  return now;
}

std::string PtyProgram::describeScreen() const {
  std::ostringstream out;
  out << "screen (" << rows_ << " x " << columns_ << "):\n";
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", row);
    out << number << " |" << screen_.rowText(row) << "|\n";
  }
  out << "cursor at row " << screen_.cursorRow() << " column " << screen_.cursorColumn() << ", "
      << (screen_.cursorVisible() ? "visible" : "hidden") << ", "
      << shapeName(screen_.cursorShape()) << "\n";
  constexpr std::size_t kTail = 400;
  // Only the end of the transcript is printed: of 1000 bytes, those from offset 600 on. The cut
  // can fall inside an escape sequence or a character.
  const std::string_view all(transcript_);
  out << "last output (" << transcript_.size() << " bytes in all): \""
      << escapeBytes(all.substr(all.size() > kTail ? all.size() - kTail : 0)) << "\"";
  return out.str();
}

::testing::AssertionResult sameTermios(const termios& expected, const termios& actual) {
  // Collects each difference before deciding; an empty text at the end means the settings agree.
  std::ostringstream differences;
  compareFlags(differences, "c_iflag", expected.c_iflag, actual.c_iflag, kInputFlags);
  compareFlags(differences, "c_oflag", expected.c_oflag, actual.c_oflag, kOutputFlags);
  compareFlags(differences, "c_cflag", expected.c_cflag, actual.c_cflag, kControlFlags);
  compareFlags(differences, "c_lflag", expected.c_lflag, actual.c_lflag, kLocalFlags);
  if (expected.c_line != actual.c_line) {
    differences << "\n  c_line " << int{expected.c_line} << " -> " << int{actual.c_line};
  }
  // Printed by index and number, since many of these entries are control bytes and some, such as
  // VMIN and VTIME, are counts.
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] == actual.c_cc[i]) continue;
    differences << "\n  c_cc[" << i << "] " << int{expected.c_cc[i]} << " -> "
                << int{actual.c_cc[i]};
  }
  // On Linux the speed also sits in bits of c_cflag that kControlFlags does not name, so a changed
  // speed can show there as other bits too.
  if (cfgetispeed(&expected) != cfgetispeed(&actual) ||
      cfgetospeed(&expected) != cfgetospeed(&actual)) {
    differences << "\n  speeds differ";
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings differ:" << differences.str();
}

}  // namespace veskamorlin::test
