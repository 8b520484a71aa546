#!/usr/bin/env python3
"""Stops that come thick and fast while answers are pasted, on a pseudo-terminal: every
key typed is read, however the stops fall. The paste is the worked horse thirty times
over with --save, a byte every 4 ms, while SIGTSTP and SIGCONT come in turn 1 ms apart;
the card then holds thirty rows, each the worked horse's answers, each rated 119.

The program runs as a shell's job would: in a process group of its own, in the
terminal's foreground, its parent the session's leader, so that a stop really stops it.
The leader is a child of this script that only waits, so nothing reads the terminal
while the program is stopped, and the terminal's own settings keep every byte as typed:
a key that comes while the program is stopped waits for it unchanged. As the terminal's
own command instead (no shell could resume it, so the system drops every stop), the
terminal keeps its usual settings, which would make Enter a line feed if the program
ever gave them back. And a key that a stop itself reads goes into the answer as soon as
the program goes on, with no key typed after it.

Usage: stop_storm.py PROGRAM."""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

PROGRAM = None
HORSE = b"A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r"
SAVED_ROW = "A,25,88,20,114,118,y,2,8,route-route,n,"
HORSES = 30
BYTE_GAP = 0.004
STOP_GAP = 0.001


def state(pid):
    """The process's state letter as the system shows it: T while stopped."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rpartition(")")[2].split()[0]


class Job:
    """The program on a pseudo-terminal of 80 x 25, started with `arguments`; as a job in
    the foreground of a session whose leader only waits for it, or (orphaned) as the
    session's leader itself. `keep_bytes` sets the terminal so that the system changes no
    byte typed at it, whoever has it."""

    def __init__(self, arguments, orphaned=False, keep_bytes=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        if keep_bytes:
            mode = termios.tcgetattr(slave)
            mode[0] &= ~(termios.ICRNL | termios.IXON)
            mode[3] &= ~(termios.ECHO | termios.ICANON | termios.IEXTEN)
            termios.tcsetattr(slave, termios.TCSANOW, mode)
        argv = [PROGRAM] + arguments
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        told, tell = os.pipe()
        self.leader = os.fork()
        if self.leader == 0:
            try:
                os.close(self.master)
                os.close(told)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                if orphaned:
                    os.write(tell, str(os.getpid()).encode())
                    self._exec(slave, argv, env)
                ready, go = os.pipe()
                pid = os.fork()
                if pid == 0:
                    os.setpgid(0, 0)
                    os.close(go)
                    os.read(ready, 1)  # until the group is in the foreground
                    self._exec(slave, argv, env)
                os.setpgid(pid, pid)
                os.tcsetpgrp(slave, pid)
                os.write(go, b"g")
                os.write(tell, str(pid).encode())
                os.close(tell)
                _, status = os.waitpid(pid, 0)
                os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
            except BaseException as error:
                os.write(2, f"the session's leader: {error!r}\n".encode())
            os._exit(127)
        os.close(slave)
        os.close(tell)
        self.pid = int(os.read(told, 32) or b"0")
        os.close(told)
        self.seen = bytearray()
        self.status = None

    @staticmethod
    def _exec(slave, argv, env):
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.execve(argv[0], argv, env)

    def pump(self, seconds):
        """Reads the output for at most that long; False once the terminal is closed."""
        if not select.select([self.master], [], [], seconds)[0]:
            return True
        try:
            chunk = os.read(self.master, 1 << 20)
        except OSError:
            return False
        self.seen.extend(chunk)
        return bool(chunk)

    def ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.leader, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def wait_for(self, mark, since=0, seconds=10):
        end = time.monotonic() + seconds
        while mark not in self.seen[since:]:
            if time.monotonic() >= end or self.ended():
                raise AssertionError(f"{mark!r} did not come; the end of what came: "
                                     f"{bytes(self.seen[-400:])!r}")
            self.pump(0.05)
        return self.seen.index(mark, since) + len(mark)

    def wait_exit(self, seconds):
        """Reads the output until the program has ended; its exit status."""
        end = time.monotonic() + seconds
        while not self.ended():
            if time.monotonic() >= end:
                raise AssertionError(f"the program did not end; its state {state(self.pid)}, "
                                     f"the end of what came: {bytes(self.seen[-400:])!r}")
            self.pump(0.05)
        while self.pump(0):
            pass
        return self.status

    def wait_state(self, letter, seconds=10):
        end = time.monotonic() + seconds
        while state(self.pid) != letter:
            if time.monotonic() >= end:
                raise AssertionError(f"the program's state is {state(self.pid)}, "
                                     f"not {letter}")
            self.pump(0.001)

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        for pid in (self.pid, self.leader):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.status is None:
            os.waitpid(self.leader, 0)
        os.close(self.master)


def visible(data):
    """The text of terminal output with its control sequences taken out."""
    return re.sub(rb"\x1b(\[[0-9;?<>=]*[ -/]*[@-~]|[P\]][^\x1b\x07]*(\x1b\\|\x07)|.)", b"",
                  data)


class StopStorm(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.card = os.path.join(folder.name, "today.csv")

    def paste_through_the_storm(self, job):
        """Types the horses a byte at a time while the stops and continues come, from the
        title's wait on; then continues the program until it ends."""
        paste = b"\r" + b"y\r".join([HORSE] * HORSES) + b"n\r"
        typed = threading.Event()
        ended = threading.Event()
        failures = []

        def storm():
            try:
                while not typed.is_set():
                    os.kill(job.pid, signal.SIGTSTP)
                    time.sleep(STOP_GAP)
                    os.kill(job.pid, signal.SIGCONT)
                    time.sleep(STOP_GAP)
                # A stop asked for last may be carried out after the last continue.
                while not ended.wait(0.02):
                    os.kill(job.pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
            except BaseException as error:
                failures.append(error)

        def paste_slowly():
            try:
                for byte in paste:
                    if ended.is_set():
                        break
                    job.type(bytes([byte]))
                    time.sleep(BYTE_GAP)
            except BaseException as error:
                failures.append(error)
            typed.set()

        job.wait_for(b"Press any key")
        threads = [threading.Thread(target=storm), threading.Thread(target=paste_slowly)]
        for thread in threads:
            thread.start()
        try:
            # Bounded for a hang only: a sanitized build on a loaded machine takes minutes.
            status = job.wait_exit(300)
        finally:
            ended.set()
            for thread in threads:
                thread.join()
        self.assertEqual(failures, [])
        self.assertEqual(status, 0, visible(bytes(job.seen[-2000:])))

    def assert_every_horse_kept(self):
        with open(self.card) as card:
            rows = card.read().splitlines()[1:]
        wrong = [row for row in rows if row != SAVED_ROW]
        self.assertEqual((len(rows), wrong), (HORSES, []))
        ranked = subprocess.run([PROGRAM, "--card", self.card, "--format", "csv"],
                                capture_output=True, text=True, check=True).stdout
        ratings = [line.rsplit(",", 1)[1] for line in ranked.splitlines()[1:]]
        self.assertEqual(ratings, ["119"] * HORSES)

    def test_a_job_stopped_again_and_again_keeps_every_key_pasted(self):
        job = Job(["--save", self.card], keep_bytes=True)
        self.addCleanup(job.close)
        self.paste_through_the_storm(job)
        self.assert_every_horse_kept()

    def test_the_terminals_own_command_keeps_every_key(self):
        job = Job(["--save", self.card], orphaned=True)
        self.addCleanup(job.close)
        self.paste_through_the_storm(job)
        self.assert_every_horse_kept()

    def test_a_key_read_at_the_stop_is_taken_without_a_key_after_it(self):
        # The key typed while the program is frozen (SIGSTOP), the stop asked for as it
        # goes on: the loop's next poll most often finds both, and the stop reads the
        # key. After the continue the key is the answer's at once, with nothing typed
        # after it. Each round a letter the screen does not show otherwise.
        job = Job(["--save", self.card], keep_bytes=True)
        self.addCleanup(job.close)
        job.wait_for(b"Press any key")
        job.type(b" ")
        job.wait_for(b"Name of Horse? ")
        for letter in b"xzjvl":
            since = len(job.seen)
            os.kill(job.pid, signal.SIGSTOP)
            job.wait_state("T")
            job.type(bytes([letter]))
            # A continue throws away a stop that waits for it: the stop comes after.
            os.kill(job.pid, signal.SIGCONT)
            os.kill(job.pid, signal.SIGTSTP)
            job.wait_for(b"\x18", since)  # the display given back: the stop carried out
            job.wait_state("T")
            since = len(job.seen)
            os.kill(job.pid, signal.SIGCONT)
            since = job.wait_for(b"Name of Horse?", since)  # the repaint
            end = time.monotonic() + 10
            while letter not in visible(bytes(job.seen[since:])):
                if time.monotonic() >= end:
                    self.fail(f"{chr(letter)!r}, read at the stop, did not come into the answer")
                job.pump(0.05)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
