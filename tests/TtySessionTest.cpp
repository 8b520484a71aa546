// What the signal handlers are handed: the restore whole or not at all, the carried rows
// cut to the last whole rows that fit. And a stop carried out on a pseudo-terminal of its
// own, by a process that is a job of a session whose leader continues it: what is typed
// stays the run's, or is thrown away only where the run could not hold it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "terminal/TtySession.h"

namespace veskamorlin {
namespace {

TEST(TtySession, CarriedRowsBeyondTheStorageKeepTheLastWholeRows) {
  struct Case {
    std::string_view rows;
    std::size_t capacity;
    std::string_view kept;
  };
  const Case cases[] = {
      {"aa\r\nbb\r\ncc\r\n", 12, "aa\r\nbb\r\ncc\r\n"},  // all fit
      {"aa\r\nbb\r\ncc\r\n", 8, "bb\r\ncc\r\n"},         // cut exactly at a row
      {"aa\r\nbb\r\ncc\r\n", 7, "cc\r\n"},               // never half a row
      {"aa\r\nbb\r\ncc\r\n", 3, ""},                     // not even the last row
      {"aa\r\nbbb", 3, "bbb"},                           // the cursor's row, unended
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " of " << c.rows.size());
    EXPECT_EQ(TtySession::lastRowsWithin(c.rows, c.capacity), c.kept);
  }
}

TEST(TtySession, RestoreBytesBeyondTheStorageAreAFaultNotACutRestore) {
  TtySession session(-1, -1);
  EXPECT_NO_THROW(session.setRestoreBytes(std::string(200, 'x')));
  EXPECT_THROW(session.setRestoreBytes(std::string(4096, 'x')), std::length_error);
}

// What the stopped process saw of its stop, sent back to the test whole.
struct Observed {
  int takeTypedCalls = 0;
  // The run's settings (no line gathering) were still in force when takeTyped read.
  bool rawWhileTaking = false;
  // The process was stopped and continued: the session's event for SIGCONT came.
  bool continued = false;
  bool rawAfter = false;
  bool displayGivenBack = false;
  // What waited on the terminal after the return, unread.
  char unreadAfter[16] = {};
};

bool lineGathering(int fd) {
  termios settings{};
  return ::tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
}

// The bytes typed at the master, once the slave's side holds them all.
void typeAndWait(int master, int slave, std::string_view bytes) {
  int before = 0;
  ::ioctl(slave, FIONREAD, &before);
  if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(3);
  for (;;) {
    // The look hands on what the terminal has taken in but not yet passed to the reader.
    pollfd readable{slave, POLLIN, 0};
    ::poll(&readable, 1, 0);
    int now = 0;
    ::ioctl(slave, FIONREAD, &now);
    if (now >= before + static_cast<int>(bytes.size())) return;
    ::usleep(1000);
  }
}

std::string readAvailable(int fd) {
  pollfd readable{fd, POLLIN, 0};
  ::poll(&readable, 1, 0);
  int count = 0;
  ::ioctl(fd, FIONREAD, &count);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (count > 0 && ::read(fd, bytes.data(), bytes.size()) != count) _exit(4);
  return bytes;
}

// A session of its own on a new pseudo-terminal: the body runs in a process in a group
// of its own in the terminal's foreground, whose parent, the session's leader, continues
// it whenever it stops; or, orphaned, in the session's leader itself, so that no shell
// could resume it. What the body saw comes back.
Observed runInSession(bool orphaned, const std::function<Observed(int master, int slave)>& body) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string slavePath = ::ptsname(master);
  int result[2];
  if (::pipe(result) != 0) throw std::runtime_error("no pipe");
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::alarm(10);  // whatever hangs ends
    ::close(result[0]);
    ::setsid();
    const int slave = ::open(slavePath.c_str(), O_RDWR);  // the session's terminal
    if (slave < 0) _exit(2);
    auto run = [&] {
      try {
        const Observed observed = body(master, slave);
        if (::write(result[1], &observed, sizeof observed) != sizeof observed) _exit(5);
      } catch (...) {
        _exit(9);
      }
      _exit(0);
    };
    if (orphaned) run();
    int go[2];
    if (::pipe(go) != 0) _exit(2);
    const pid_t job = ::fork();
    if (job == 0) {
      ::alarm(10);
      ::setpgid(0, 0);
      char byte;
      if (::read(go[0], &byte, 1) != 1) _exit(2);  // until the group has the terminal
      run();
    }
    ::setpgid(job, job);
    ::tcsetpgrp(slave, job);
    if (::write(go[1], "g", 1) != 1) _exit(2);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) < 0) _exit(6);
      if (WIFSTOPPED(status)) {
        ::kill(job, SIGCONT);
      } else {
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
      }
    }
  }
  ::close(result[1]);
  Observed observed;
  const ssize_t got = ::read(result[0], &observed, sizeof observed);
  ::close(result[0]);
  int status = 0;
  ::waitpid(leader, &status, 0);
  ::close(master);
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof observed));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return observed;
}

// An emulator of another processor (qemu-user) turns every stop into SIGSTOP, which the
// system carries out even where no shell could resume the process.
bool stopsOfOrphanedGroupsDropped() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    ::setsid();
    ::raise(SIGTSTP);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) return true;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

TEST(TtySessionStop, WhatIsTypedStaysTheRunsUnlessTheRunCouldNotHoldIt) {
  if (!stopsOfOrphanedGroupsDropped()) GTEST_SKIP() << "this system stops orphaned groups";
  struct Case {
    const char* name;
    bool orphaned;
    std::string_view typed;
    // What takeTyped reads, what is typed after its read, whether it says it left some.
    int read;
    std::string_view typedAfterTheRead;
    bool leftUnread;
    int takeTypedCalls;
    bool continued;
    std::string_view unreadAfter;
  };
  const Case cases[] = {
      {"a key typed after the read, as the stop comes, waits for the return", false, "ab", 2, "c",
       false, 1, true, "c"},
      {"the rest of what the run could not hold is thrown away", false, "abc", 1, "", true, 1, true,
       ""},
      {"where no shell could resume the run, the keys and the settings stay", true, "ab", 0, "",
       false, 0, false, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Observed observed = runInSession(c.orphaned, [&](int master, int slave) {
      Observed seen;
      TtySession session(slave, slave);
      session.setRestoreBytes("[given back]");
      typeAndWait(master, slave, c.typed);
      session.suspend([&] {
        ++seen.takeTypedCalls;
        seen.rawWhileTaking = !lineGathering(slave);
        std::string taken(static_cast<std::size_t>(c.read), '\0');
        if (c.read > 0 && ::read(slave, taken.data(), taken.size()) != c.read) _exit(8);
        if (!c.typedAfterTheRead.empty()) typeAndWait(master, slave, c.typedAfterTheRead);
        return c.leftUnread;
      });
      seen.continued = session.takeEvents().find(TtySession::kContinued) != std::string::npos;
      seen.rawAfter = !lineGathering(slave);
      seen.displayGivenBack = readAvailable(master).find("[given back]") != std::string::npos;
      const std::string unread = readAvailable(slave);
      unread.copy(seen.unreadAfter, sizeof seen.unreadAfter - 1);
      return seen;
    });
    EXPECT_EQ(observed.takeTypedCalls, c.takeTypedCalls);
    if (c.takeTypedCalls > 0) {
      EXPECT_TRUE(observed.rawWhileTaking);
    }
    EXPECT_EQ(observed.continued, c.continued);
    EXPECT_TRUE(observed.rawAfter);
    EXPECT_TRUE(observed.displayGivenBack);
    EXPECT_EQ(std::string_view(observed.unreadAfter), c.unreadAfter);
  }
}

}  // namespace
}  // namespace veskamorlin
