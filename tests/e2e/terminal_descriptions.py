#!/usr/bin/env python3
"""The terminal's own description at work, from an entry of the tests' own (compiled with
tic, found through TERMINFO as a user's entry would be): its keypad transmit mode is sent
at the start, its padding dropped, and given back on every way out, a stop included; its
editing keys (st's Ins and Del as st sends them outside that mode) edit the answer.

Usage: terminal_descriptions.py PROGRAM."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from pty_program import PtyProgram

PROGRAM = None
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                       "described.terminfo")
KEYPAD_ON = b"\x1b[?1h\x1b="
KEYPAD_OFF = b"\x1b[?1l\x1b>"
HORSE_A = b" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r"


class TerminalDescriptions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("tic") is None:
            raise unittest.SkipTest("tic is missing")
        cls.terminfo = tempfile.mkdtemp(prefix="veskamorlin-terminfo-")
        subprocess.run(["tic", "-x", "-o", cls.terminfo, FIXTURE], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.terminfo, ignore_errors=True)

    def start(self):
        program = PtyProgram([PROGRAM], dict(os.environ, TERM="veskamorlin-test",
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


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
