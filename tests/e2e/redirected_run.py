#!/usr/bin/env python3
"""The built program driven through redirected standard input and output.

redirected_run.py [EMULATOR...] PROGRAM: the words before the program (qemu and its
options, for a program built for another machine) start it.
"""
import subprocess
import sys
import threading
import unittest

COMMAND = None

HORSE_A = b" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\rn\r"


def run(stdin_bytes, timeout=60):
    done = subprocess.run(COMMAND, input=stdin_bytes, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr


class RedirectedRun(unittest.TestCase):
    def test_worked_horse_a(self):
        status, out, err = run(HORSE_A)
        self.assertEqual(status, 0, out)
        self.assertIn("VESKAMORLIN Rating for A:  119 ", out)
        self.assertEqual(err, b"")
        # The title's box drawing reads as Unicode in the transcript.
        self.assertIn("╔" + "═" * 30 + "╗", out)
        self.assertNotIn("Hit any key", out)

    def test_input_ending_before_the_last_answer(self):
        status, out, _ = run(HORSE_A[:-2])
        self.assertEqual(status, 1, out)
        self.assertIn("Input past end of file in module VESKAMOR at address ", out)

    def test_input_ending_at_the_title_is_a_normal_end(self):
        status, out, _ = run(b"")
        self.assertEqual(status, 0)
        self.assertIn("Press any key when you are ready to continue...", out)

    def test_output_closed_early_ends_at_once(self):
        # Fifty horses would take five minutes of pauses; a reader that stops after 200
        # bytes must end the run at once, quietly, as `veskamorlin | head -c 200` does.
        many = b" " + b"A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\ry\r" * 50
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        process.stdin.write(many)
        process.stdin.close()
        head = process.stdout.read(200)
        process.stdout.close()
        status = process.wait(timeout=20)
        self.assertEqual(len(head), 200)
        self.assertEqual(status, 141)
        self.assertEqual(process.stderr.read(), b"")

    def test_an_answer_cut_off_by_the_end_of_input_is_in_the_transcript(self):
        status, out, _ = run(b" A\r25")
        self.assertEqual(status, 1, out)
        self.assertIn("Key Race class in $thousands? 25\r\n"
                      "Input past end of file in module VESKAMOR at address ", out)

    def test_the_title_is_out_before_the_first_byte_comes(self):
        # A script that waits for the prompt before it answers must see it while its
        # pipe is still silent.
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        # A title that never comes ends the output instead of hanging the test.
        watchdog = threading.Timer(10, process.kill)
        watchdog.start()
        try:
            seen = b""
            prompt = b"Press any key when you are ready to continue..."
            while prompt not in seen:
                chunk = process.stdout.read1(4096)
                self.assertTrue(chunk, "the output ended before the prompt: %r" % seen)
                seen += chunk
            process.stdin.write(b" A\r")
            process.stdin.flush()
            while b"Key Race class" not in seen:
                chunk = process.stdout.read1(4096)
                self.assertTrue(chunk, "the output ended before the class question")
                seen += chunk
        finally:
            watchdog.cancel()
            process.stdin.close()
            process.stdout.close()
            process.wait(timeout=20)

    def test_break_byte_in_an_answer(self):
        status, out, _ = run(b" Spot\x03")
        self.assertEqual(status, 130)
        self.assertIn("Name of Horse? Spot*Break*", out)


if __name__ == "__main__":
    COMMAND = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
