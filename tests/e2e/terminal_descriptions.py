#!/usr/bin/env python3
"""The terminal's own description at work, from an entry of the tests' own (compiled with
tic, found through TERMINFO as a user's entry would be): its keypad transmit mode is sent
at the start, its padding dropped, and given back on every way out, a stop included; its
editing keys (st's Ins and Del as st sends them outside that mode) edit the answer. An
entry whose keypad transmit strings would do more (mouse reports, the scrollback erased, the
window resized, ...) or whose keys would do harm if sent has none of it reach the terminal,
and the run leaves the terminal's modes as a run on an entry without keypad transmit does.

Usage: terminal_descriptions.py PROGRAM; exits 77 where tic is missing."""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from pty_program import PtyProgram, terminal_environment

PROGRAM = None
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
FIXTURE = os.path.join(FIXTURES, "described.terminfo")
HOSTILE = os.path.join(FIXTURES, "hostile.terminfo")
KEYPAD_ON = b"\x1b[?1h\x1b="
KEYPAD_OFF = b"\x1b[?1l\x1b>"
ATTRIBUTES_REQUEST = b"\x1b[c"
ATTRIBUTES = b"\x1b[?62;22c"  # a VT220's primary device attributes
HORSE_A = b" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r"


def compiled(fixture):
    """A directory for TERMINFO with the fixture's entries compiled into it."""
    directory = tempfile.mkdtemp(prefix="veskamorlin-terminfo-")
    subprocess.run(["tic", "-x", "-o", directory, fixture], check=True)
    return directory


def final_modes(seen):
    """The modes the bytes leave set, each at the last value they give it: DEC private
    modes (CSI ? n h / l), ANSI modes (CSI n h / l) and the keypad (ESC = / ESC >)."""
    modes = {}
    pattern = re.compile(rb"\x1b\[(\??)([0-9;]*)([hl])|\x1b([=>])")
    for match in pattern.finditer(bytes(seen)):
        if match.group(4) is not None:
            modes["keypad"] = match.group(4)
            continue
        for number in match.group(2).split(b";"):
            modes[match.group(1) + number] = match.group(3)
    return modes


class TerminalDescriptions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.terminfo = compiled(FIXTURE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.terminfo, ignore_errors=True)

    def start(self):
        program = PtyProgram([PROGRAM], terminal_environment("veskamorlin-test",
                                             TERMINFO=self.terminfo))
        program.resize(25, 80)
        program.wait_for(b"Press any key")
        self.assertIn(KEYPAD_ON, program.seen, "the entry's keypad mode was not taken")
        self.assertNotIn(b"$<", program.seen, "the padding reached the terminal")
        return program

    def assert_given_back(self, program):
        program.read_for(0.5)  # what the end wrote, to the terminal's close
        taken = program.seen.rfind(KEYPAD_ON)
        self.assertNotEqual(program.seen.find(KEYPAD_OFF, taken), -1,
                            "keypad transmit was not given back")

    def test_the_entrys_ins_and_del_edit_the_answer(self):
        program = self.start()
        try:
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            # "abc", back over "c" and "b", Del takes the "b", Ins, then "X" goes in
            # before the "c".
            program.type(b"abc\x1b[D\x1b[D\x1b[P\x1b[4hX\r25\r88\r")
            program.wait_for(b"jockey for aXc win")
            program.type(b"\x03")
            program.wait_for(b"Hit any key")
            program.read_for(0.5)
            program.type(b" ")
            program.read_for(1)
            self.assertEqual(program.wait_exit(), 130)
            self.assert_given_back(program)
        finally:
            program.close()

    def test_keypad_transmit_is_given_back_on_every_way_out(self):
        def normal_end(program):
            program.type(HORSE_A)
            program.wait_for(b"Rating for A:")
            program.type(b"n")
            program.wait_for(b"another horse")
            program.read_for(0.3)
            program.type(b"\r")
            return 0

        def report(program):
            program.type(b" A\r3e38\r3e38\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r")
            program.wait_for(b"Overflow")
            program.read_for(0.5)
            program.type(b" ")
            return None  # the report's own status

        def the_break(program):
            program.type(b" ab\x03")
            program.wait_for(b"Hit any key")
            program.read_for(0.5)
            program.type(b" ")
            return 130

        def by_signal(number):
            def send(program):
                program.type(b" ")
                program.wait_for(b"Name of Horse?")
                os.kill(program.pid, number)
                return -number  # ended by the signal itself
            return send

        ways = {"the normal end": normal_end, "a report": report, "the break": the_break,
                "SIGTERM": by_signal(signal.SIGTERM), "SIGHUP": by_signal(signal.SIGHUP)}
        for name, way in ways.items():
            with self.subTest(name):
                program = self.start()
                try:
                    status = way(program)
                    program.read_for(1)  # to the terminal's close, so no write is held up
                    code = program.wait_exit()
                    if status is not None:
                        self.assertEqual(code, status)
                    self.assert_given_back(program)
                finally:
                    program.close()

    def test_a_stop_gives_keypad_transmit_back_and_takes_it_again(self):
        # The program is its terminal's session leader here: nothing could resume it, so
        # the stop gives the terminal back and takes it again at once.
        program = self.start()
        try:
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            since = len(program.seen)
            os.kill(program.pid, signal.SIGTSTP)
            given_back = program.wait_for(KEYPAD_OFF, since)
            program.wait_for(KEYPAD_ON, given_back)
        finally:
            program.close()


class HostileDescriptions(unittest.TestCase):
    # Each entry of the fixture, and what of it would reach the terminal if its strings
    # were sent.
    ENTRIES = {
        "veskamorlin-mouse": [b"\x1b[?1000h", b"\x1b[?1006h", b"\x1b[?1h", b"\x1b="],
        "veskamorlin-scrollback": [b"\x1b[3J", b"\x1b[?1h", b"\x1b="],
        "veskamorlin-resize": [b"\x1b[8;5;20t", b"\x1b[?1h", b"\x1b="],
        "veskamorlin-screen": [b"\x1b[?1049l", b"\x1b[?1h", b"\x1b=", b"$<"],
        "veskamorlin-shift": [b"\x1bn", b"\x1bo", b"\x1b[?1h", b"\x1b="],
        "veskamorlin-echo": [b"\x1b[12l", b"\x1b[12h", b"\x1b[?1h", b"\x1b="],
        "veskamorlin-keys": [b"\x1b[?1000h", b"\x1b[3J", b"\x1b[8;5;20t"],
    }

    @classmethod
    def setUpClass(cls):
        cls.terminfo = compiled(HOSTILE)
        cls.plain = cls.run_to_the_end("veskamorlin-plain")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.terminfo, ignore_errors=True)

    @classmethod
    def run_to_the_end(cls, term):
        """Everything the program sends with that TERM, from the start to the terminal's
        close: its first screen, a name begun, the break, the final key."""
        program = PtyProgram([PROGRAM], terminal_environment(term, TERMINFO=cls.terminfo))
        try:
            program.resize(25, 80)
            program.wait_for(b"Press any key")
            # Answered as a terminal would, so that the end does not wait for it in vain.
            if ATTRIBUTES_REQUEST in program.seen:
                program.type(ATTRIBUTES)
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            program.type(b"ab\x03")
            program.wait_for(b"Hit any key")
            # The final key is taken only after a pause, and keys typed before it are
            # dropped: one every 50 ms until the terminal closes.
            end = time.monotonic() + 10
            while True:
                if time.monotonic() > end:
                    raise AssertionError(f"{term}: the program did not end")
                try:
                    program.type(b" ")
                    if not select.select([program.master], [], [], 0.05)[0]:
                        continue
                    chunk = os.read(program.master, 1 << 20)
                except OSError:
                    break
                if not chunk:
                    break
                program.seen.extend(chunk)
            if program.wait_exit() != 130:
                raise AssertionError(f"{term}: the break did not end the run")
            return bytes(program.seen)
        finally:
            program.close()

    def test_nothing_but_the_keypad_modes_reaches_the_terminal(self):
        for term, sequences in self.ENTRIES.items():
            with self.subTest(term):
                seen = self.run_to_the_end(term)
                for sequence in sequences:
                    # The program's own use of a sequence (leaving its alternate screen at
                    # the end) is in the plain entry's run as well.
                    self.assertEqual(seen.count(sequence), self.plain.count(sequence),
                                     f"{sequence!r} reached the terminal")
                if term == "veskamorlin-keys":
                    self.assertIn(KEYPAD_ON, seen, "the entry was not read")
                else:
                    self.assertEqual(final_modes(seen), final_modes(self.plain),
                                     "the run left the terminal's modes otherwise")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    if shutil.which("tic") is None:
        print("tic is missing", file=sys.stderr)
        sys.exit(77)
    unittest.main()
