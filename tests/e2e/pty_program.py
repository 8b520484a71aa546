"""A program on a pseudo-terminal of its own, for the scripts of tests/e2e/: its output
gathered as it comes, waited for by marks, its window resized."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time


# What names the terminal a program runs in, beyond TERM; a test's own terminal must not
# lend the program under test its name.
TERMINAL_NAMES = ("XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID", "TERM_PROGRAM", "TMUX",
                  "STY", "NO_COLOR", "COLORTERM")


def terminal_environment(term, **settings):
    """This process's environment for a program on a terminal that TERM and the settings
    given alone name."""
    env = {k: v for k, v in os.environ.items() if k not in TERMINAL_NAMES}
    env["TERM"] = term
    env.update(settings)
    return env


class PtyProgram:
    def __init__(self, argv, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execve(argv[0], argv, env)
        self.seen = bytearray()

    def resize(self, rows, columns):
        # The terminal sends SIGWINCH to its foreground job itself.
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_for(self, seconds):
        """Gathers the output for that long, or until the terminal closes."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if not select.select([self.master], [], [], left)[0]:
                return
            try:
                chunk = os.read(self.master, 1 << 20)
            except OSError:
                return
            if not chunk:
                return
            self.seen.extend(chunk)

    def wait_for(self, mark, since=0, seconds=10):
        """Gathers the output until the mark stands in it after `since`; the position
        just after the mark."""
        end = time.monotonic() + seconds
        while mark not in self.seen[since:]:
            if time.monotonic() >= end:
                raise AssertionError(f"{mark!r} did not come; the end of what came: "
                                     f"{bytes(self.seen[-400:])!r}")
            self.read_for(0.05)
        return self.seen.index(mark, since) + len(mark)

    def type(self, data):
        os.write(self.master, data)

    def wait_exit(self):
        """The exit status once the program has ended."""
        _, status = os.waitpid(self.pid, 0)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def close(self):
        if self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.master)
