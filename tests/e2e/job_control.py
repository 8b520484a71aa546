#!/usr/bin/env python3
"""The program as a job of an interactive shell on a pseudo-terminal: stopped, brought
back with fg, resized. With the keys from the terminal, a key that arrives together with
the stop is kept and the terminal is the program's again after fg; with the keys from a
pipe and the screen on the terminal, the terminal stays quiet after fg and a resize is
answered.

Usage: job_control.py PROGRAM."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

from pty_program import PtyProgram

PROGRAM = None
PROMPT = b"READY> "


class Shell(PtyProgram):
    """bash -i on a pseudo-terminal of 80 x 25."""

    def __init__(self):
        super().__init__(["/bin/bash", "--norc", "--noprofile", "-i"],
                         {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "HOME": "/tmp",
                          "PS1": PROMPT.decode(), "LANG": "C.UTF-8"})
        self.resize(25, 80)
        self.wait_for(PROMPT)

    def job(self):
        """The program's pid: the shell's newest child that runs it."""
        end = time.monotonic() + 10
        while time.monotonic() < end:
            found = subprocess.run(["pgrep", "-n", "-f", "-P", str(self.pid), PROGRAM],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.02)
        raise AssertionError("the program did not start")


def visible(data):
    """The text of terminal output with its control sequences taken out."""
    return re.sub(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[P\]][^\x1b\x07]*(\x1b\\|\x07)|.)", b"", data)


class JobControl(unittest.TestCase):
    def setUp(self):
        self.shell = Shell()

    def tearDown(self):
        self.shell.close()

    def test_a_key_that_comes_with_the_stop_is_kept_and_the_terminal_taken_again(self):
        shell = self.shell
        shell.type(PROGRAM.encode() + b"\r")
        shell.wait_for(b"Press any key")
        shell.type(b" ")
        shell.wait_for(b"Name of Horse?")
        program = shell.job()
        tries = 20
        for _ in range(tries):
            since = len(shell.seen)
            # Both at once: the key in the terminal's buffer as the stop arrives.
            shell.type(b"x")
            os.kill(program, signal.SIGTSTP)
            shell.wait_for(b"Stopped", since=since)
            shell.wait_for(PROMPT, since=since)
            since = len(shell.seen)
            shell.type(b"fg\r")
            # Back without a key: the screen is drawn again at once.
            shell.wait_for(b"Name of Horse?", since=since)
        # The break key is a key only in the program's raw mode; the report carried
        # below the user's lines at the end shows the answer as it stood.
        since = len(shell.seen)
        shell.type(b"\x03")
        shell.wait_for(b"Hit any key", since=since)
        time.sleep(0.3)
        shell.type(b" ")
        end = shell.wait_for(PROMPT, since=since)
        self.assertIn(b"Name of Horse? " + b"x" * tries + b"*Break*",
                      visible(shell.seen[since:end]))

    def test_with_keys_from_a_pipe_the_terminal_stays_quiet_after_fg(self):
        shell = self.shell
        shell.type(b"(printf ' '; sleep 60) | " + PROGRAM.encode() + b"\r")
        shell.wait_for(b"Name of Horse?")
        since = len(shell.seen)
        shell.type(b"\x1a")  # Ctrl+Z: the terminal's own stop key, the keys being a pipe's
        shell.wait_for(b"Stopped", since=since)
        shell.wait_for(PROMPT, since=since)
        since = len(shell.seen)
        shell.type(b"fg\r")
        shell.wait_for(b"Name of Horse?", since=since)
        shell.read_for(0.3)
        since = len(shell.seen)
        shell.type(b"typed")
        shell.read_for(0.5)
        # Neither echoed nor gathered: the program's terminal settings are back.
        self.assertNotIn(b"typed", shell.seen[since:])

        shell.resize(10, 40)
        shell.wait_for(b"This window is 40 x 10.", since=since)
        since = len(shell.seen)
        shell.resize(25, 80)
        shell.wait_for(b"Name of Horse?", since=since)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
