// The built program on a real pseudo-terminal, driven as a typist would drive it: the
// time from a key to its echo, the system calls a key costs (under strace), the start-up
// to the title, the length of the result's pauses, the peak memory of a whole run, and a
// megabyte pasted into a full answer.
// Prints a Markdown table (see bench/README.md).
//
//   pty_run PROGRAM [STRACE]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ScriptedRun.h"
#include "support/VtermScreen.h"

namespace veskamorlin::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The PC timer's tick, the unit of the program's pauses.
constexpr double kTickSeconds = 65536.0 / 1193182.0;
// The ticks a pause of three seconds asks for: 18 a second and one for the remainder.
constexpr int kPauseTicks = 18 * 3 + 1;
// Output that has stopped this long, with the program asleep, is taken as complete.
constexpr milliseconds kQuiet{3};
constexpr milliseconds kTimeout{20'000};
constexpr int kStartups = 10;
constexpr int kEchoes = 200;

std::system_error systemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

double microsecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// A process started on the slave side of a new 25 x 80 pty, with the master kept here.
class PtyChild {
 public:
  // argv[0] is a path; the environment is a plain terminal's.
  explicit PtyChild(const std::vector<std::string>& arguments) {
    winsize size{};
    size.ws_row = Screen::kRows;
    size.ws_col = Screen::kColumns;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw systemError("openpty");
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                            "PATH=/usr/local/bin:/usr/bin:/bin"};
    const char* home = std::getenv("HOME");
    environment.push_back(std::string("HOME=") + (home ? home : "/"));
    std::vector<char*> argv, envp;
    std::vector<std::string> argumentCopies = arguments;
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    startedAt_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw systemError("fork");
    if (pid_ == 0) {
      ::close(master_);
      if (::login_tty(slave) == 0) ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  int master() const { return master_; }
  pid_t pid() const { return pid_; }
  Clock::time_point startedAt() const { return startedAt_; }

  // Waits for the end; the child's own resource use.
  rusage reap() {
    rusage usage{};
    int status = 0;
    ::wait4(pid_, &status, 0, &usage);
    reaped_ = true;
    return usage;
  }

  // The CPU time the process has had, in nanoseconds: the kernel's own exact count, where
  // getrusage only ticks in milliseconds.
  double cpuNanoseconds() const {
    std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
    double ran = 0;
    schedstat >> ran;
    return ran;
  }

  // The process sleeps in the kernel (waiting for input, say).
  bool asleep() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point startedAt_;
};

// The program's side of the conversation: its output read into an emulator (which answers
// its questions as a terminal would), and keys typed into it.
class Terminal {
 public:
  // The result's two pauses, in ticks, timed by when their texts arrive.
  struct Pauses {
    std::vector<double> labelToRating;
    std::vector<double> ratingToQuestion;
  };

  explicit Terminal(PtyChild& child) : child_(child) {}

  // Reads what is there, waiting at most `wait` for the first bytes; false when nothing
  // came. Throws at the end of the output unless `endAllowed`.
  bool pump(milliseconds wait, bool endAllowed = false) {
    pollfd readable{child_.master(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(wait.count()));
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t got = ::read(child_.master(), buffer, sizeof buffer);
    const Clock::time_point at = Clock::now();
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (got <= 0) {
      ended_ = true;
      if (!endAllowed) throw std::runtime_error("the program ended early");
      return false;
    }
    lastOutputAt_ = at;
    if (chunks_++ == chunksSeen_) firstChunkAt_ = at;
    screen_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    const std::string answers = screen_.takeAnswers();
    if (!answers.empty()) write(answers);
    notePauses(at);
    return true;
  }

  // Reads until the screen holds something that `done` accepts.
  template <typename Done>
  Clock::time_point waitFor(Done done, const char* what) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!done(screen_)) {
      if (Clock::now() > deadline) throw std::runtime_error(std::string("no ") + what);
      pump(milliseconds(50));
    }
    return lastOutputAt_;
  }

  struct KeyCost {
    double latency;  // µs from the key to its first output
    double cpu;      // µs of the program's CPU time until it slept again
  };

  // Types the key and reads the output until the program sleeps with nothing more to say
  // (and, where asked, shows the cursor: the next question waits for its answer).
  KeyCost type(char key, bool untilCursorShown) {
    const double cpuBefore = child_.cpuNanoseconds();
    chunksSeen_ = chunks_;
    const Clock::time_point sent = Clock::now();
    write(std::string(1, key));
    const Clock::time_point deadline = sent + kTimeout;
    while (chunks_ == chunksSeen_) {
      if (Clock::now() > deadline) throw std::runtime_error("no answer to a key");
      pump(milliseconds(50));
    }
    const double latency = microsecondsBetween(sent, firstChunkAt_);
    settle(untilCursorShown);
    return {latency, (child_.cpuNanoseconds() - cpuBefore) / 1000.0};
  }

  // Writes the bytes as one paste, reading the output meanwhile so that neither side
  // holds the other up, then reads until the screen holds something `done` accepts.
  template <typename Done>
  Clock::time_point paste(std::string_view bytes, Done done, const char* what) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!bytes.empty()) {
      if (Clock::now() > deadline) throw std::runtime_error("the paste did not go in");
      const ssize_t written =
          ::write(child_.master(), bytes.data(), std::min<std::size_t>(bytes.size(), 65536));
      if (written < 0 && errno != EAGAIN && errno != EINTR) throw systemError("write to the pty");
      if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
      pump(milliseconds(0));
    }
    return waitFor(done, what);
  }

  // Reads until nothing has come for a while and the program sleeps.
  void settle(bool untilCursorShown) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    for (;;) {
      if (Clock::now() > deadline) throw std::runtime_error("the program never settled");
      if (pump(kQuiet, true)) continue;
      if (ended_) return;
      if (!child_.asleep()) continue;
      if (untilCursorShown && !cursorShows()) continue;
      return;
    }
  }

  // The terminal's own cursor, or where it would not show on every theme (a terminal that
  // cannot be told the cursor's colour) the one drawn into its cell, underlined or in
  // reverse video: the terminal's cursor is left where the writing left it, so the cell
  // is looked for.
  bool cursorShows() const {
    if (screen_.cursorVisible()) return true;
    for (int row = 1; row <= screen_.rows(); ++row) {
      for (int column = 1; column <= screen_.columns(); ++column) {
        const test::VtermScreen::Cell cell = screen_.cell(row, column);
        if (cell.underline || cell.reverse) return true;
      }
    }
    return false;
  }

  void readToTheEnd() {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!ended_ && Clock::now() < deadline) pump(milliseconds(50), true);
  }

  const Pauses& pauses() const { return pauses_; }
  const test::VtermScreen& screen() const { return screen_; }

 private:
  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(child_.master(), bytes.data() + done, bytes.size() - done);
      if (written < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (written < 0) throw systemError("write to the pty");
      done += static_cast<std::size_t>(written);
    }
  }

  void notePauses(Clock::time_point at) {
    std::optional<std::string> rating;
    bool question = false;
    for (int row = 1; row <= Screen::kRows; ++row) {
      const std::string text = screen_.rowText(row);
      const std::size_t label = text.find("VESKAMORLIN Rating for ");
      if (label != std::string::npos) rating = text.substr(text.find(':', label) + 1);
      if (text.find("Do you wish to handicap another horse") != std::string::npos) question = true;
    }
    const bool number = rating && rating->find_first_of("0123456789") != std::string::npos;
    switch (phase_) {
      case Phase::None:
        if (rating && !number) {
          labelAt_ = at;
          phase_ = Phase::Label;
        }
        break;
      case Phase::Label:
        if (number) {
          ratingAt_ = at;
          pauses_.labelToRating.push_back(
              std::chrono::duration<double>(ratingAt_ - labelAt_).count() / kTickSeconds);
          phase_ = Phase::Rating;
        }
        break;
      case Phase::Rating:
        if (question) {
          pauses_.ratingToQuestion.push_back(std::chrono::duration<double>(at - ratingAt_).count() /
                                             kTickSeconds);
          phase_ = Phase::Done;
        }
        break;
      case Phase::Done:
        if (!rating) phase_ = Phase::None;
        break;
    }
  }

  enum class Phase { None, Label, Rating, Done };
  PtyChild& child_;
  test::VtermScreen screen_{Screen::kRows, Screen::kColumns};
  bool ended_ = false;
  unsigned long chunks_ = 0;
  // The chunks read before the last key was typed, and when the first after it came.
  unsigned long chunksSeen_ = 0;
  Clock::time_point lastOutputAt_;
  Clock::time_point firstChunkAt_;
  Phase phase_ = Phase::None;
  Clock::time_point labelAt_, ratingAt_;
  Pauses pauses_;
};

bool shows(const test::VtermScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool showsTitle(const test::VtermScreen& screen) {
  return shows(screen, "Press any key");
}

// The peak resident memory so far, from /proc.
long peakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct PasteCost {
  double milliseconds;  // from the first byte written to "*Break*" on the screen
  double cpu;           // ms of the program's CPU time meanwhile
  long grownKib;        // what the peak memory grew by
};

// At the name's question, 255 characters and then 1 MB more pasted at once, Ctrl+C
// behind them: every group past the 255th refused with a bell, then the break.
PasteCost pasteIntoAFullAnswer(const std::string& program) {
  PtyChild child({program});
  Terminal terminal(child);
  terminal.waitFor(showsTitle, "title");
  terminal.settle(false);
  terminal.type(' ', true);
  const std::string typed = std::string(255, 'n') + std::string(1 << 20, 'x') + "\x03";
  const long peakBefore = peakKib(child.pid());
  const double cpuBefore = child.cpuNanoseconds();
  const Clock::time_point sent = Clock::now();
  const Clock::time_point broke = terminal.paste(
      typed, [](const test::VtermScreen& screen) { return shows(screen, "*Break*"); },
      "break after the paste");
  return {microsecondsBetween(sent, broke) / 1000.0, (child.cpuNanoseconds() - cpuBefore) / 1e6,
          peakKib(child.pid()) - peakBefore};
}

struct RunTimes {
  std::vector<double> typedCharacters;  // µs from the key to its first output
  std::vector<double> typedCharacterCpu;
  std::vector<double> enters;
  Terminal::Pauses pauses;
  rusage usage{};
};

// The scripted run's keys, each typed once the program sleeps after the one before.
RunTimes driveScriptedRun(const std::vector<std::string>& arguments) {
  PtyChild child(arguments);
  Terminal terminal(child);
  terminal.waitFor(showsTitle, "title");
  terminal.settle(false);
  RunTimes times;
  terminal.type(' ', true);
  const std::vector<std::string>& lines = scriptedLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (char c : lines[i]) {
      const Terminal::KeyCost cost = terminal.type(c, false);
      times.typedCharacters.push_back(cost.latency);
      times.typedCharacterCpu.push_back(cost.cpu);
    }
    // The last Enter ends the run: no cursor comes back after it.
    const bool last = i + 1 == lines.size();
    times.enters.push_back(terminal.type('\r', !last).latency);
  }
  terminal.readToTheEnd();
  times.pauses = terminal.pauses();
  times.usage = child.reap();
  return times;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string spread(const std::vector<double>& values, const char* pattern) {
  if (values.empty()) return "-";
  return format(pattern, median(values)) + " / " + format(pattern, percentile(values, 0.9)) +
         " / " + format(pattern, *std::max_element(values.begin(), values.end()));
}

std::string range(const std::vector<double>& values) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  double sum = 0;
  for (double value : values) sum += value;
  return format("%.2f", sum / static_cast<double>(values.size())) + " (" + format("%.2f", *low) +
         " to " + format("%.2f", *high) + ")";
}

// From spawn to the title's last line on the screen.
std::vector<double> startups(const std::string& program) {
  std::vector<double> times;
  for (int i = 0; i < kStartups; ++i) {
    PtyChild child({program});
    Terminal terminal(child);
    const Clock::time_point shown = terminal.waitFor(showsTitle, "title");
    times.push_back(microsecondsBetween(child.startedAt(), shown) / 1000.0);
  }
  return times;
}

// The pty alone: a child that writes every byte straight back.
std::vector<double> echoes() {
  winsize size{};
  size.ws_row = Screen::kRows;
  size.ws_col = Screen::kColumns;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw systemError("openpty");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::login_tty(slave);
    termios raw{};
    ::tcgetattr(0, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
    char byte;
    while (::read(0, &byte, 1) == 1) {
      if (::write(1, &byte, 1) != 1) break;
    }
    ::_exit(0);
  }
  ::close(slave);
  // Wait for the child to take the terminal raw: its first echo shows it has.
  std::vector<double> times;
  for (int i = 0; i < kEchoes + 10; ++i) {
    const Clock::time_point sent = Clock::now();
    if (::write(master, "e", 1) != 1) throw systemError("write to the pty");
    char byte;
    pollfd readable{master, POLLIN, 0};
    if (::poll(&readable, 1, 5000) <= 0 || ::read(master, &byte, 1) != 1) {
      throw std::runtime_error("no echo");
    }
    if (i >= 10) times.push_back(microsecondsBetween(sent, Clock::now()));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return times;
}

// The least a terminal program can do for a key: wait for it, read it, write it back. Run
// as `pty_run --echo` on a pty of its own.
int echoLoop() {
  termios raw{};
  ::tcgetattr(0, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(0, TCSANOW, &raw);
  for (;;) {
    pollfd readable{0, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return 1;
    char bytes[4096];
    const ssize_t got = ::read(0, bytes, sizeof bytes);
    if (got <= 0) return 0;
    if (::write(1, bytes, static_cast<std::size_t>(got)) != got) return 1;
  }
}

// The CPU time of a typed character in the program beside that of the echo, in turns: a
// key to one, then a key to the other, so that both see the machine alike; in rounds, each
// round's sums compared.
struct TypingCost {
  std::vector<double> program;  // µs a key, each round's mean
  std::vector<double> echo;
  std::vector<double> ratios;  // each round's program / echo
};

// Types a key and reads what comes back, dropping it, until the child sleeps again: the
// child's CPU time for the key, in µs. No screen is kept, so that between two keys this
// process does next to nothing that would cool the caches.
double typeQuietly(const PtyChild& child, char key) {
  const double before = child.cpuNanoseconds();
  while (::write(child.master(), &key, 1) != 1) {
    if (errno != EAGAIN && errno != EINTR) throw systemError("write to the pty");
  }
  const Clock::time_point deadline = Clock::now() + kTimeout;
  bool answered = false;
  while (!answered || !child.asleep()) {
    if (Clock::now() > deadline) throw std::runtime_error("no answer to a key");
    pollfd readable{child.master(), POLLIN, 0};
    if (::poll(&readable, 1, 1) <= 0) continue;
    char buffer[4096];
    if (::read(child.master(), buffer, sizeof buffer) > 0) answered = true;
  }
  return (child.cpuNanoseconds() - before) / 1000.0;
}

// Two processes on one CPU, and this one on another where there is one: the program and
// the echo then find the caches alike, each after the other's key and this process's
// reading kept apart. Where the CPUs cannot be chosen, they stay as they are.
class SharedCpu {
 public:
  SharedCpu(pid_t first, pid_t second) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    if (cpus.size() < 2) return;
    cpu_set_t theirs;
    CPU_ZERO(&theirs);
    CPU_SET(cpus.back(), &theirs);
    ::sched_setaffinity(first, sizeof theirs, &theirs);
    ::sched_setaffinity(second, sizeof theirs, &theirs);
    cpu_set_t ours;
    CPU_ZERO(&ours);
    CPU_SET(cpus.front(), &ours);
    if (::sched_setaffinity(0, sizeof ours, &ours) == 0) {
      restore_ = allowed;
    }
  }
  ~SharedCpu() {
    if (restore_) ::sched_setaffinity(0, sizeof *restore_, &*restore_);
  }
  SharedCpu(const SharedCpu&) = delete;
  SharedCpu& operator=(const SharedCpu&) = delete;

 private:
  std::optional<cpu_set_t> restore_;
};

// `gap` between one key's end and the next: none, keys back to back as in a paste typed
// by hand, or a pause in which the machine's other work cools the caches, as between a
// person's keys.
TypingCost typingBesideTheEcho(const std::string& program, const std::string& self,
                               milliseconds gap) {
  constexpr int kRounds = 5;
  constexpr int kKeys = 400;
  PtyChild ours({program});
  Terminal oursTerminal(ours);
  oursTerminal.waitFor(showsTitle, "title");
  oursTerminal.type(' ', true);
  oursTerminal.waitFor(
      [](const test::VtermScreen& screen) {
        for (int row = 1; row <= Screen::kRows; ++row) {
          if (screen.rowText(row).find("Name of Horse?") != std::string::npos) return true;
        }
        return false;
      },
      "the name question");
  oursTerminal.settle(true);
  PtyChild echo({self, "--echo"});
  Terminal echoTerminal(echo);
  echoTerminal.type('e', false);  // its first echo shows that it has the terminal raw
  const SharedCpu shared(ours.pid(), echo.pid());
  TypingCost cost;
  for (int round = 0; round < kRounds; ++round) {
    double programSum = 0;
    double echoSum = 0;
    for (int key = 0; key < kKeys; ++key) {
      // Characters and Backspace in turn: the answer stays short, the key at its end.
      const char typed = key % 2 == 0 ? 'x' : '\x7f';
      programSum += typeQuietly(ours, typed);
      if (gap.count() > 0) ::usleep(static_cast<useconds_t>(gap.count() * 1000));
      echoSum += typeQuietly(echo, typed);
      if (gap.count() > 0) ::usleep(static_cast<useconds_t>(gap.count() * 1000));
    }
    cost.program.push_back(programSum / kKeys);
    cost.echo.push_back(echoSum / kKeys);
    cost.ratios.push_back(programSum / echoSum);
  }
  return cost;
}

// The system calls of a run under strace, read back from its trace.
struct SyscallCounts {
  std::vector<double> perTypedCharacter;
  std::vector<double> perEnter;
  std::map<std::string, double> typedCharacterByName;  // mean per typed character
  std::size_t total = 0;
};

// strace -f writes "1234 name(arguments) = result": the line after the pid.
std::string_view afterPid(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 0 || at == line.size() || line[at] != ' ') return line;
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// The name of the call a trace line shows.
std::optional<std::string> callName(std::string_view line) {
  const std::string_view rest = afterPid(line);
  std::size_t at = 0;
  while (at < rest.size() && ((rest[at] >= 'a' && rest[at] <= 'z') ||
                              (rest[at] >= '0' && rest[at] <= '9') || rest[at] == '_')) {
    ++at;
  }
  if (at == 0 || at == rest.size() || rest[at] != '(') return std::nullopt;
  return std::string(rest.substr(0, at));
}

// What a read of the keyboard (descriptor 0) that returned bytes got, as strace spells it.
std::optional<std::string> keyboardRead(std::string_view line) {
  const std::string_view rest = afterPid(line);
  constexpr std::string_view kStart = "read(0, \"";
  if (rest.substr(0, kStart.size()) != kStart) return std::nullopt;
  std::string bytes;
  std::size_t at = kStart.size();
  for (; at < rest.size() && rest[at] != '"'; ++at) {
    if (rest[at] == '\\' && at + 1 < rest.size()) bytes += rest[at++];
    bytes += rest[at];
  }
  const std::size_t result = rest.find(" = ", at);
  if (at == rest.size() || result == std::string_view::npos) return std::nullopt;
  const char first = result + 3 < rest.size() ? rest[result + 3] : '0';
  if (first < '1' || first > '9') return std::nullopt;
  return bytes;
}

SyscallCounts countSyscalls(const std::string& traceFile) {
  std::ifstream trace(traceFile);
  SyscallCounts counts;
  enum class Segment { None, TypedCharacter, Enter };
  Segment segment = Segment::None;
  std::size_t inSegment = 0;
  std::map<std::string, std::size_t> names;
  std::size_t typedCharacters = 0;
  std::map<std::string, std::size_t> typedNames;
  auto close = [&] {
    if (segment == Segment::TypedCharacter) {
      counts.perTypedCharacter.push_back(static_cast<double>(inSegment));
      for (const auto& [name, n] : names) typedNames[name] += n;
      ++typedCharacters;
    } else if (segment == Segment::Enter) {
      counts.perEnter.push_back(static_cast<double>(inSegment));
    }
    inSegment = 0;
    names.clear();
  };
  std::string line;
  while (std::getline(trace, line)) {
    const std::optional<std::string> call = callName(line);
    if (!call) continue;
    const std::string& name = *call;
    if (name == "exit_group") continue;
    ++counts.total;
    if (const std::optional<std::string> key = keyboardRead(line)) {
      const std::string& bytes = *key;
      close();
      if (bytes == "\\r") {
        segment = Segment::Enter;
      } else if (bytes.size() == 1 && bytes != " ") {
        segment = Segment::TypedCharacter;
      } else {
        segment = Segment::None;  // the title's key, the terminal's answers
      }
    }
    ++inSegment;
    ++names[name];
  }
  close();
  for (const auto& [name, n] : typedNames) {
    counts.typedCharacterByName[name] =
        static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(typedCharacters, 1));
  }
  return counts;
}

}  // namespace
}  // namespace veskamorlin::bench

int main(int argc, char* argv[]) {
  using namespace veskamorlin::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: pty_run PROGRAM [STRACE]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  if (std::string_view(argv[1]) == "--echo") return echoLoop();
  const std::string program = argv[1];
  const std::string strace = argc > 2 ? argv[2] : "";
  try {
    const std::vector<double> startup = startups(program);
    const std::vector<double> echo = echoes();
    const TypingCost typing = typingBesideTheEcho(program, "/proc/self/exe", milliseconds(0));
    const TypingCost spaced = typingBesideTheEcho(program, "/proc/self/exe", milliseconds(1));
    const TypingCost apart = typingBesideTheEcho(program, "/proc/self/exe", milliseconds(20));
    const RunTimes run = driveScriptedRun({program});
    const PasteCost paste = pasteIntoAFullAnswer(program);

    // The same run again under strace, whose full trace shows which calls each key made.
    std::optional<SyscallCounts> syscalls;
    std::string syscallsMissing = "strace not found";
    if (!strace.empty() && ::access(strace.c_str(), X_OK) == 0) {
      char folder[] = "/tmp/pty_run_XXXXXX";
      if (::mkdtemp(folder) == nullptr) throw systemError("mkdtemp");
      const std::string traceFile = std::string(folder) + "/trace";
      try {
        driveScriptedRun({strace, "-f", "-qq", "-o", traceFile, "--", program});
        syscalls = countSyscalls(traceFile);
      } catch (const std::exception& error) {
        syscallsMissing = std::string("the run under strace failed: ") + error.what();
      }
      std::remove(traceFile.c_str());
      ::rmdir(folder);
    }

    std::printf("#### The program on a pseudo-terminal (TERM=xterm-256color, 25 x 80)\n\n");
    std::printf(
        "The scripted run typed into the built program one key at a time, each once the "
        "program sleeps after the one before.\n\n");
    std::printf("| measure | value |\n|---|---:|\n");
    std::printf(
        "| start-up: spawn to \"Press any key\" on the screen, median (min) of %d | %s ms "
        "(%s) |\n",
        kStartups, format("%.2f", median(startup)).c_str(),
        format("%.2f", *std::min_element(startup.begin(), startup.end())).c_str());
    std::printf(
        "| typed character: key to its first output byte, median / p90 / max of %zu | %s "
        "µs |\n",
        run.typedCharacters.size(), spread(run.typedCharacters, "%.0f").c_str());
    std::printf(
        "| typed character: the program's CPU time for it (/proc schedstat), median / p90 "
        "/ max | %s µs |\n",
        spread(run.typedCharacterCpu, "%.0f").c_str());
    for (const auto& [cost, when] :
         {std::pair{&typing, "back to back"}, std::pair{&spaced, "1 ms apart"},
          std::pair{&apart, "20 ms apart"}}) {
      const auto [lowest, highest] = std::minmax_element(cost->ratios.begin(), cost->ratios.end());
      std::printf(
          "| typed character at an answer's end beside a C echo (poll, read, write), each on a "
          "pty of its own, both on one CPU, in turns, %s: the program's CPU / the echo's, the "
          "median of %zu rounds' sums (lowest, highest) | %s µs / %s µs = %s (%s, %s) |\n",
          when, cost->ratios.size(), format("%.1f", median(cost->program)).c_str(),
          format("%.1f", median(cost->echo)).c_str(), format("%.2f", median(cost->ratios)).c_str(),
          format("%.2f", *lowest).c_str(), format("%.2f", *highest).c_str());
    }
    std::printf("| Enter: key to the first output byte, median / p90 / max of %zu | %s µs |\n",
                run.enters.size(), spread(run.enters, "%.0f").c_str());
    std::printf(
        "| the pty alone: a byte to a child that writes it back, median / p90 / max of "
        "%d | %s µs |\n",
        kEchoes, spread(echo, "%.0f").c_str());
    if (syscalls) {
      std::printf("| system calls per typed character (strace), median / p90 / max of %zu | %s |\n",
                  syscalls->perTypedCharacter.size(),
                  spread(syscalls->perTypedCharacter, "%.0f").c_str());
      std::string byName;
      for (const auto& [name, mean] : syscalls->typedCharacterByName) {
        if (!byName.empty()) byName += ", ";
        byName += name + " " + format("%.2f", mean);
      }
      std::printf("| ... of them, by call (mean per typed character) | %s |\n", byName.c_str());
      std::printf("| system calls per Enter, median / p90 / max of %zu | %s |\n",
                  syscalls->perEnter.size(), spread(syscalls->perEnter, "%.0f").c_str());
      std::printf("| system calls over the whole run | %zu |\n", syscalls->total);
    } else {
      std::printf("| system calls | - (%s) |\n", syscallsMissing.c_str());
    }
    std::printf(
        "| result pause, label to rating, in ticks of 65536/1193182 s (asked: %d), mean "
        "(min to max) of %zu | %s |\n",
        kPauseTicks, run.pauses.labelToRating.size(), range(run.pauses.labelToRating).c_str());
    std::printf(
        "| result pause, rating to question, same ticks (asked: %d), mean (min to max) "
        "of %zu | %s |\n",
        kPauseTicks, run.pauses.ratingToQuestion.size(),
        range(run.pauses.ratingToQuestion).c_str());
    const double cpu =
        static_cast<double>(run.usage.ru_utime.tv_sec + run.usage.ru_stime.tv_sec) * 1e3 +
        static_cast<double>(run.usage.ru_utime.tv_usec + run.usage.ru_stime.tv_usec) / 1e3;
    std::printf("| peak memory of the whole run (maximum resident set) | %ld KiB |\n",
                run.usage.ru_maxrss);
    std::printf("| CPU time of the whole run (user + system) | %s ms |\n",
                format("%.1f", cpu).c_str());
    std::printf(
        "| 1 MB pasted into an answer already 255 characters long, then Ctrl+C: first byte "
        "to \"*Break*\" on the screen / the program's CPU time / its peak memory's growth "
        "| %s ms / %s ms / %ld KiB |\n",
        format("%.1f", paste.milliseconds).c_str(), format("%.1f", paste.cpu).c_str(),
        paste.grownKib);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pty_run: %s\n", error.what());
    return 1;
  }
  return 0;
}
