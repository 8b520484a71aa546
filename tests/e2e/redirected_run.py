#!/usr/bin/env python3
"""The built program driven through redirected standard input and output.

redirected_run.py [EMULATOR...] PROGRAM: the words before the program (qemu and its
options, for a program built for another machine) start it.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import threading
import unittest

from pty_program import PtyProgram

COMMAND = None

# Horse A's answers after its name up to the last question, and its whole run.
A_ANSWERS = b"25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r"
HORSE_A = b" A\r" + A_ANSWERS + b"n\r"


def run(stdin_bytes, timeout=60):
    done = subprocess.run(COMMAND, input=stdin_bytes, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr


def run_all(inputs):
    """Runs of their own at the same time: each rating waits out its pauses (6 s)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(inputs)) as pool:
        return list(pool.map(run, inputs))


class RedirectedRun(unittest.TestCase):
    def test_worked_horse_a(self):
        status, out, err = run(HORSE_A)
        self.assertEqual(status, 0, out)
        self.assertIn("VESKAMORLIN Rating for A:  119 ", out)
        self.assertEqual(err, b"")
        # The title's box drawing reads as Unicode in the transcript.
        self.assertIn("╔" + "═" * 30 + "╗", out)
        self.assertNotIn("Hit any key", out)

    def test_worked_horses(self):
        # The name typed and as the transcript shows it, the answers up to the last
        # question, the rating.
        cases = [
            (b"B", "B", b"10\r75\rn\rn\ry\r120\r117\rN\r7\r10\rn\rn\ry\rY\ry\r95\r", "61"),
            (b"C", "C",
             b"12.5\r80\rn\rno\rN\r118\r118\ryes\r5\r9\rn\rn\rn\rn\rn\rn\rn\rY\rno\r\r20\r",
             "90.5"),
            (b"D", "D", b"40\r101\rN\rY\r112\r115\rY\r1\r12\ry\ry\rN\r", "142"),
            (b"E", "E", b"8\r62\rn\rn\rn\r121\r119.5\rn\r12\r12\rn\rn\rn\ry\rn\rY\r365\r", "47"),
            # Class 2^64, speed 2^40, then points of 2 and -1: the sum is a tie for the
            # single only because each addition rounds to 64 bits.
            (b"Z", "Z", b"18446744073709551616\r1099511627776\rn\ry\r118\r118\rn\r1\r8\ry\rn\rn\r",
             "1.844674E+19"),
            # Code page 437 bytes past 127 in an answer, where char may be signed or not;
            # 253 is no key and is dropped.
            (b"R\x82\xfdn\xe1", "Rénß", A_ANSWERS, "119"),
        ]
        runs = run_all([b" " + typed + b"\r" + answers + b"n\r" for typed, _, answers, _ in cases])
        for (_, name, _, rating), (status, out, _) in zip(cases, runs):
            with self.subTest(horse=name):
                self.assertEqual(status, 0, out)
                self.assertIn("VESKAMORLIN Rating for %s:  %s \r\n" % (name, rating), out)
                self.assertNotIn("Redo from start", out)

    def test_a_refused_answer_is_asked_again(self):
        # The answer, and the message that comes before "Redo from start".
        cases = [(b"12 kg", ""), (b"1,2", ""), (b"1E40", "Overflow\r\n"),
                 (b"99999%", "Type mismatch\r\n")]
        for answer, message in cases:
            with self.subTest(answer=answer):
                # The input ends at the next question, which the second answer reaches.
                status, out, _ = run(b" A\r" + answer + b"\r25\r")
                self.assertEqual(status, 1, out)
                self.assertIn("Key Race class in $thousands? %s\r\n\r\n%sRedo from start\r\n"
                              "Key Race class in $thousands? 25\r\n" % (answer.decode(), message),
                              out)
                self.assertIn("Key Race speed rating? \r\nInput past end of file", out)

    def test_overflow_stops_the_run(self):
        # The answers up to the one the value overflows after, and the report's address.
        cases = [
            ("rating", b"R\r3E38\r1E38\ry\r114\r118\ry\r2\r8\ry\rn\rn\r", "0001:0030"),
            ("weight difference", b"W\r25\r88\ry\r-2E38\r2E38\r", "0001:0010"),
            ("finish value", b"F\r25\r88\ry\r114\r118\ry\r2E38\r10\r", "0001:0020"),
        ]
        for name, answers, address in cases:
            with self.subTest(value=name):
                status, out, err = run(b" " + answers)
                self.assertEqual(status, 1, out)
                self.assertTrue(
                    out.endswith("\r\n\r\nOverflow in module VESKAMOR at address %s\r\n" % address),
                    out[-200:])
                self.assertEqual(err, b"")

    def test_input_ending_before_the_last_answer(self):
        status, out, _ = run(HORSE_A[:-2])
        self.assertEqual(status, 1, out)
        self.assertIn("Input past end of file in module VESKAMOR at address ", out)

    def test_input_ending_at_the_title_is_a_normal_end(self):
        status, out, _ = run(b"")
        self.assertEqual(status, 0)
        self.assertIn("Press any key when you are ready to continue...", out)

    def test_a_standard_descriptor_closed_at_the_start(self):
        # Started without it, the descriptor reads as an empty input or takes the output
        # away, as /dev/null would: the program's own pipe must not stand in for it.
        def closing(fd):
            return lambda: os.close(fd)
        _, title_alone, _ = run(b"")
        cases = [
            ("input", dict(stdin=None, stdout=subprocess.PIPE, preexec_fn=closing(0)),
             title_alone),
            ("output", dict(input=HORSE_A, stdout=None, preexec_fn=closing(1)), None),
            ("error", dict(input=HORSE_A, stdout=subprocess.PIPE, preexec_fn=closing(2)),
             None),
        ]
        for name, options, expected_out in cases:
            with self.subTest(closed=name):
                done = subprocess.run(COMMAND, stderr=subprocess.DEVNULL, timeout=20,
                                      **options)
                self.assertEqual(done.returncode, 0)
                if expected_out is not None:
                    self.assertEqual(done.stdout.decode("utf-8"), expected_out)
                if name == "error":
                    self.assertIn("VESKAMORLIN Rating for A:  119 ", done.stdout.decode())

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

    def test_answers_with_line_feeds_alone_are_told_on_standard_error(self):
        # The input, and whether standard error says that a line feed ends no answer.
        cases = [
            (b"x\nA\n25\n", True),
            (b"x\nA\r25\n", False),
            (b" A\r\n25\r\n", False),
            (b" A\r25\r", False),
        ]
        told = (b"veskamorlin: the answers held line feeds but no carriage return, and an "
                b"answer ends with a carriage return (byte 13): give them carriage returns "
                b"first: sed 's/$/\\r/' answers | veskamorlin\n")
        for (typed, tells), (status, out, err) in zip(cases, run_all([c[0] for c in cases])):
            with self.subTest(typed=typed):
                # The run ends as it would without the line: the report, status 1.
                self.assertEqual(status, 1, out)
                self.assertIn("Input past end of file in module VESKAMOR at address ", out)
                self.assertEqual(err, told if tells else b"")
                self.assertNotIn("carriage return", out)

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

    def test_bells_ring_on_the_keyboards_terminal_not_in_the_file(self):
        # Keys from a terminal, output to a file: Ctrl+G and Up in an answer ring on that
        # terminal; the transcript has no BEL.
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.txt")
            program = PtyProgram(["/bin/sh", "-c", 'exec "$@" > "$OUT"', "sh", *COMMAND],
                                 {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color",
                                  "LANG": "C.UTF-8", "OUT": out})
            try:
                program.read_for(0.5)
                program.type(b" ")
                program.read_for(0.3)
                start = len(program.seen)
                program.type(b"Ab\x07")
                program.wait_for(b"\x07", since=start)
                start = len(program.seen)
                program.type(b"\x1b[A")
                program.wait_for(b"\x07", since=start)
                program.type(b"\x03")
                self.assertEqual(program.wait_exit(), 130)
            finally:
                program.close()
            with open(out, "rb") as transcript:
                written = transcript.read()
            self.assertIn(b"Name of Horse? Ab*Break*", written)
            self.assertNotIn(b"\x07", written)

    def test_break_byte_in_an_answer(self):
        status, out, _ = run(b" Spot\x03")
        self.assertEqual(status, 130)
        self.assertIn("Name of Horse? Spot*Break*", out)


if __name__ == "__main__":
    COMMAND = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
