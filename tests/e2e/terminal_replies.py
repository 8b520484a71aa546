#!/usr/bin/env python3
"""The terminal's answers to the program's cursor-style question as real terminals send
them: late, out of order, split across reads, with 8-bit introducers, ended by BEL. None
of them is read as keys (the title's wait goes on, nothing is typed), and the cursor
style they tell is given back at the end.

Usage: terminal_replies.py PROGRAM."""

import os
import pty
import select
import signal
import sys
import time
import unittest

PROGRAM = None
QUESTION = b"\x1bP$q q\x1b\\"
STYLE = b"\x1bP1$r6 q\x1b\\"
ATTRIBUTES = b"\x1b[?62;22c"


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


class TerminalReplies(unittest.TestCase):
    def run_case(self, pieces):
        pid, master = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execv(PROGRAM, [PROGRAM])
        seen = bytearray()

        def read_for(seconds):
            end = time.monotonic() + seconds
            while (left := end - time.monotonic()) > 0:
                if select.select([master], [], [], left)[0]:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        return
                    if not chunk:
                        return
                    seen.extend(chunk)

        def wait_for(mark, since=0, seconds=10):
            end = time.monotonic() + seconds
            while mark not in seen[since:]:
                self.assertLess(time.monotonic(), end, f"{mark!r} did not come")
                read_for(0.05)
            return len(seen)

        try:
            wait_for(QUESTION)
            wait_for(b"Press any key")
            for pause, data in pieces:
                read_for(pause)
                os.write(master, data)
            read_for(0.6)
            # No Alt+P, no Esc, no typed answer: the title still waits for its key.
            self.assertFalse(b"Name of Horse?" in seen, "an answer ended the title's wait")
            os.write(master, b" ")
            since = wait_for(b"Name of Horse?")
            os.write(master, b"ab\x03")
            since = wait_for(b"Hit any key", since)
            self.assertFalse(b"1$r" in seen, "an answer was typed into the name")
            read_for(0.3)
            os.write(master, b" ")
            read_for(1)
            _, status = os.waitpid(pid, 0)
            pid = None
            self.assertEqual(os.waitstatus_to_exitcode(status), 130)
            # The cursor style the terminal told is the one given back.
            self.assertIn(b"\x1b[6 q", seen[since:])
        finally:
            if pid is not None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(master)

    def test_answers_are_no_keys(self):
        for name, pieces in CASES.items():
            with self.subTest(name):
                self.run_case(pieces)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
