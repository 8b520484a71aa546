#!/usr/bin/env python3
"""The program on a terminal whose output nobody reads any more: a signal still ends it."""
import fcntl
import os
import pty
import signal
import struct
import sys
import termios
import time
import unittest

PROGRAM = None


class BlockedTerminal(unittest.TestCase):
    def test_sigterm_ends_the_run_while_its_output_is_held_up(self):
        pid, master = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execv(PROGRAM, [PROGRAM])
        try:
            time.sleep(0.3)
            os.read(master, 65536)
            # Every resize repaints the whole screen; with nobody reading, the terminal's
            # buffer fills and the program's writes block.
            for i in range(400):
                size = (25, 80) if i % 2 else (26, 81)
                fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", *size, 0, 0))
                os.kill(pid, signal.SIGWINCH)
                time.sleep(0.002)
            os.kill(pid, signal.SIGTERM)
            # The restore bytes cannot go out; the process must end all the same, not
            # hang until someone reads.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    self.assertTrue(os.WIFSIGNALED(status))
                    self.assertEqual(os.WTERMSIG(status), signal.SIGTERM)
                    return
                time.sleep(0.01)
            self.fail("the program still runs 10 s after SIGTERM")
        finally:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            os.close(master)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
