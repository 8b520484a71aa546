#!/usr/bin/env python3
"""The terminal's answers to the program's cursor-style question as real terminals send
them: late, out of order, split across reads, with 8-bit introducers, ended by BEL. None
of them is read as keys (the title's wait goes on, nothing is typed), and the cursor
style they tell is given back at the end. Answers long after the wait, or twice, are no
keys either; keys typed while the answers are awaited keep the gaps between them.

Usage: terminal_replies.py PROGRAM."""

import os
import sys
import time
import unittest

from pty_program import PtyProgram, terminal_environment

PROGRAM = None
QUESTION = b"\x1bP$q q\x1b\\"
STYLE = b"\x1bP1$r6 q\x1b\\"
ATTRIBUTES = b"\x1b[?62;22c"


# xterm, as its own variable names it: asked every question.
XTERM = terminal_environment("xterm-256color", XTERM_VERSION="XTerm(379)")

# The answers to all the first screen's questions, as a terminal that knows them sends them.
ALL_ANSWERS = b"\x1bP1$r2 q\x1b\\" + b"\x1b[?0u" + b"\x1b[>4;0m" + ATTRIBUTES
ALL_ANSWERS_8BIT = b"\x901$r2 q\x9c" + b"\x9b?0u" + b"\x9b>4;0m" + b"\x9b?62;22c"


# The terminals asked to send Esc apart from Alt with a key: each as its environment names
# it, and the mode it is asked for and given back.
ESCAPE_APART = {
    "kitty": (terminal_environment("xterm-kitty", KITTY_WINDOW_ID="1"), b"\x1b[>1u", b"\x1b[<u"),
    "xterm": (XTERM, b"\x1b[>4;2m", b"\x1b[>4m"),
}


def split(data, gap):
    return [(gap, bytes([byte])) for byte in data]


# Each case: the answers as (seconds to wait first, bytes) pieces.
CASES = {
    "the status string, then the device attributes": [(0, STYLE + ATTRIBUTES)],
    "the device attributes, the status string 100 ms later": [(0, ATTRIBUTES), (0.1, STYLE)],
    "split at every byte, 120 ms apart": split(STYLE + ATTRIBUTES, 0.12),
    "8-bit introducers and terminator": [(0, b"\x901$r6 q\x9c\x9b?62;22c")],
    "ended by BEL": [(0, b"\x1bP1$r6 q\x07" + ATTRIBUTES)],
}


# Each case: seconds after the questions, and what the terminal sends then.
LATE_CASES = {
    "1.5 s late": (1.5, ALL_ANSWERS),
    "1.5 s late and twice in one write": (1.5, ALL_ANSWERS * 2),
    "at once, twice in one write": (0, ALL_ANSWERS * 2),
    "1.5 s late, 8-bit, twice": (1.5, ALL_ANSWERS_8BIT * 2),
}


class TerminalReplies(unittest.TestCase):
    def run_case(self, pieces):
        program = PtyProgram([PROGRAM], XTERM)
        try:
            program.wait_for(QUESTION)
            program.wait_for(b"Press any key")
            for pause, data in pieces:
                program.read_for(pause)
                program.type(data)
            program.read_for(0.6)
            # No Alt+P, no Esc, no typed answer: the title still waits for its key.
            self.assertFalse(b"Name of Horse?" in program.seen,
                             "an answer ended the title's wait")
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            since = len(program.seen)
            program.type(b"ab\x03")
            program.wait_for(b"Hit any key", since)
            since = len(program.seen)
            self.assertFalse(b"1$r" in program.seen, "an answer was typed into the name")
            program.read_for(0.3)
            program.type(b" ")
            program.read_for(1)
            self.assertEqual(program.wait_exit(), 130)
            # The cursor style the terminal told is the one given back.
            self.assertIn(b"\x1b[6 q", program.seen[since:])
        finally:
            program.close()

    def run_escape_case(self, terminal, keyboard_answer, name):
        # "junk", then Esc and "abc" right after it: where the terminal has said that it
        # sends Alt with a key apart, the Esc erases and "abc" is typed; elsewhere ESC and
        # "a" that close together are Alt+A, and the name ends "bc".
        env, mode_on, mode_off = ESCAPE_APART[terminal]
        program = PtyProgram([PROGRAM], env)
        try:
            program.wait_for(QUESTION)
            self.assertIn(mode_on, program.seen, "the terminal asked to send Esc apart")
            program.type(keyboard_answer + ATTRIBUTES)
            program.wait_for(b"Press any key")
            program.read_for(0.3)
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            program.type(b"junk")
            program.read_for(0.2)
            # In one write, so that no pause can settle the Esc alone on a loaded machine.
            program.type(b"\x1babc\r25\r88\r")
            since = self.end_at_the_jockey_question(program, name)
            self.assertIn(mode_off, program.seen[since:], "the keyboard mode given back")
        finally:
            program.close()

    def test_esc_then_a_letter_where_the_terminal_tells_esc_apart(self):
        for terminal, answer in (("kitty", b"\x1b[?1u"), ("xterm", b"\x1b[>4;2m")):
            with self.subTest(terminal):
                self.run_escape_case(terminal, answer, b"abc")

    def test_esc_then_a_letter_where_the_terminal_does_not_tell(self):
        for terminal in ESCAPE_APART:
            with self.subTest(terminal):
                self.run_escape_case(terminal, b"", b"junkbc")

    def end_at_the_jockey_question(self, program, name):
        """The break at the jockey question, which shows the name; where in the output
        the break began."""
        program.wait_for(b"jockey for " + name + b" win")
        since = len(program.seen)
        program.type(b"\x03")
        program.wait_for(b"Hit any key", since)
        program.read_for(0.5)  # keys typed within the final step's delay are dropped
        program.type(b" ")
        program.read_for(1)
        self.assertEqual(program.wait_exit(), 130)
        return since

    def run_late_case(self, after, data):
        program = PtyProgram([PROGRAM], XTERM)
        try:
            program.wait_for(QUESTION)
            asked = time.monotonic()
            program.wait_for(b"Press any key")
            program.read_for(after - (time.monotonic() - asked))
            program.type(data)
            program.read_for(0.6)
            # No Alt+P and no typed answer: the title still waits for its key.
            self.assertFalse(b"Name of Horse?" in program.seen,
                             "an answer ended the title's wait")
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            # The name is what is typed and nothing of the answers: the jockey question
            # shows it.
            program.type(b"X\r25\r88\r")
            self.end_at_the_jockey_question(program, b"X")
        finally:
            program.close()

    def test_late_and_repeated_answers_are_no_keys(self):
        for name, (after, data) in LATE_CASES.items():
            with self.subTest(name):
                self.run_late_case(after, data)

    def test_an_esc_held_for_an_answer_keeps_its_time(self):
        # The terminal answers nothing, so the program is still waiting for an answer
        # when the name is asked: the Esc is held as a possible answer, and the B that
        # follows it 150 ms later, well past the Esc timeout, is no Alt+B. Esc erases
        # "junk", and the name is "Bolt".
        program = PtyProgram([PROGRAM], XTERM)
        try:
            program.wait_for(QUESTION)
            program.wait_for(b"Press any key")
            program.type(b" ")
            program.wait_for(b"Name of Horse?")
            program.type(b"junk\x1b")
            time.sleep(0.15)  # the gap under test
            program.type(b"Bolt\r25\r88\r")
            self.end_at_the_jockey_question(program, b"Bolt")
        finally:
            program.close()

    def test_answers_are_no_keys(self):
        for name, pieces in CASES.items():
            with self.subTest(name):
                self.run_case(pieces)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
