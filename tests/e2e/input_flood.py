#!/usr/bin/env python3
"""Megabytes typed at the program's terminal into an answer that is already full: the
program's memory stays flat, every group is refused with its bell, and the Ctrl+C behind
the flood still stops the run.

Usage: input_flood.py PROGRAM."""

import os
import sys
import threading
import unittest

from pty_program import PtyProgram, terminal_environment

PROGRAM = None
FLOOD = 4 * 1024 * 1024


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


class InputFlood(unittest.TestCase):
    def test_a_flood_into_a_full_answer(self):
        # Under AddressSanitizer freed blocks wait in a quarantine of 256 MB before they
        # are used again, which would read as growth; the program's own use is what is
        # measured.
        asan = os.environ.get("ASAN_OPTIONS")
        program = PtyProgram([PROGRAM], terminal_environment(
            "xterm-256color",
            ASAN_OPTIONS=(asan + ":" if asan else "") +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"))

        def type_flood():
            data = memoryview(b"x" * FLOOD + b"\x03")
            while data:
                data = data[os.write(program.master, data[:65536]):]

        try:
            program.wait_for(b"Press any key", seconds=60)
            program.type(b" ")
            program.wait_for(b"Name of Horse?", seconds=60)
            program.type(b"n" * 255)
            program.wait_for(b"n" * 80, seconds=60)
            before = peak_memory_kib(program.pid)
            typist = threading.Thread(target=type_flood)
            typist.start()
            program.wait_for(b"*Break*", seconds=60)
            typist.join()
            grown = peak_memory_kib(program.pid) - before
            # The keys read and not yet taken are bounded: what a flood adds does not grow
            # with it (unbounded, this one would take some 64 MB).
            self.assertLess(grown, 8 * 1024, f"the peak grew by {grown} KiB")
            # Each refused group of sixteen rings once.
            self.assertGreaterEqual(program.seen.count(b"\x07"), FLOOD // 16)
        finally:
            program.close()


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
