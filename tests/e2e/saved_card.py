#!/usr/bin/env python3
"""--save where more than one thing touches the card: several runs saving to one new card
at once, cards of blank lines saved to twice, and a card that may not grow (the file
size limit, as `ulimit -f` sets it). Every horse's row is whole or not there, and --card
reads what was saved.

saved_card.py PROGRAM
"""
import csv
import io
import os
import re
import resource
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
STARTED = []
HEADER = ("name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,"
          "distance,surface_changed,layoff_days").encode()
EMPTY_CARD = "the file is empty: a card is a header row and a row a horse"


def horse(name, layoff=None, another=False):
    """Horse A's answers under another name (rating 119), laid off for `layoff` days where
    given (300 days: 110), then the answer to "another horse?"."""
    answers = name.encode() + b"\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\r"
    answers += b"y\r%d\r" % layoff if layoff is not None else b"n\r"
    return answers + (b"y\r" if another else b"n\r")


def dialogue(*horses):
    """The title's key, then the horses one after another: a name, or (name, layoff)."""
    answers = b" "
    for i, one in enumerate(horses):
        name, layoff = one if isinstance(one, tuple) else (one, None)
        answers += horse(name, layoff, another=i < len(horses) - 1)
    return answers


def start(arguments, stdin, file_size_limit=None):
    """A run started with its whole input written: runs started one after another go on
    at the same time, each rating waiting out its pauses (6 s)."""
    def limit():
        hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, hard))
    program = subprocess.Popen([PROGRAM] + arguments, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=limit if file_size_limit is not None else None)
    STARTED.append(program)
    program.stdin.write(stdin)
    program.stdin.close()
    program.stdin = None  # all written: communicate() has nothing more to send
    return program


def end_started():
    """Ends the runs a failed test left going (by their own process), so that nothing of
    them holds the test's files."""
    while STARTED:
        program = STARTED.pop()
        if program.poll() is None:
            program.kill()
        program.communicate()


def finish(program):
    out, err = program.communicate(timeout=120)
    return program.returncode, out.decode("utf-8"), err.decode("utf-8")


def card(path):
    done = subprocess.run([PROGRAM, "--card", path, "--format", "csv"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    ranked = {row["name"]: row["rating"]
              for row in csv.DictReader(io.StringIO(done.stdout.decode("utf-8"), newline=""))}
    return done.returncode, ranked, done.stderr.decode("utf-8")


def ratings_shown(transcript):
    return dict(re.findall(r"VESKAMORLIN Rating for (.*?): +(\S+) ", transcript))


def card_of_size(size):
    """A card of valid rows, `size` bytes long, ending with a line end."""
    row = b"A,25,88,20,114,118,y,2,8,route-route,n,\r\n"
    data = HEADER + b"\r\n"
    while len(data) + 2 * len(row) <= size:
        data += row
    data += b"B" * (size - len(data) - len(row) + 1) + row[1:]
    assert len(data) == size
    return data


class SavedCard(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskamorlin-saved-")

    def tearDown(self):
        end_started()
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def held(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_runs_saving_to_one_new_card_at_once_write_one_header_and_whole_rows(self):
        path = self.path("both.csv")
        names = [["Run%d %s" % (run, which) for which in "AB"] for run in range(1, 5)]
        runs = [start(["--save", path], dialogue(*horses)) for horses in names]
        shown = {}
        for program in runs:
            status, out, err = finish(program)
            self.assertEqual((status, err), (0, ""), out)
            shown.update(ratings_shown(out))
        self.assertEqual(set(shown), {name for horses in names for name in horses})
        lines = self.held(path).split(b"\r\n")
        self.assertEqual(lines[0], HEADER)
        self.assertEqual(lines[-1], b"")  # nothing after the last line end
        rows = lines[1:-1]
        self.assertNotIn(HEADER, rows)
        self.assertEqual(len(rows), len(shown), rows)
        self.assertTrue(all(row.count(b",") == 11 for row in rows), rows)
        # Each run's horses in the order it rated them.
        for horses in names:
            mine = [row.split(b",")[0].decode() for row in rows
                    if row.startswith(horses[0][:4].encode())]
            self.assertEqual(mine, horses)
        self.assertEqual(card(path), (0, shown, ""))

    def test_a_card_of_blank_lines_is_an_empty_card_to_save_and_to_card(self):
        cases = [
            ("a blank line", b"\r\n"),
            ("blank lines of spaces and tabs", b"  \r\n\t\r\n\n"),
            ("blanks without a line end", b" \t "),
            ("a byte order mark alone", b"\xef\xbb\xbf"),
        ]
        paths = [self.path("blank%d.csv" % i, data) for i, (_, data) in enumerate(cases)]
        for (what, _), path in zip(cases, paths):
            with self.subTest(what):
                # Before any horse: --card says what it says of an empty file.
                self.assertEqual(card(path), (1, {}, path + ": " + EMPTY_CARD + "\n"))
        # Two runs one after the other on each card; the cards all at once.
        for name in ("X", "Y"):
            runs = [start(["--save", path], dialogue(name)) for path in paths]
            for (what, _), program in zip(cases, runs):
                with self.subTest(what, horse=name):
                    status, out, err = finish(program)
                    self.assertEqual((status, err), (0, ""), out)
                    self.assertEqual(ratings_shown(out), {name: "119"})
        for (what, data), path in zip(cases, paths):
            with self.subTest(what):
                self.assertEqual(card(path), (0, {"X": "119", "Y": "119"}, ""))
                saved = self.held(path)
                self.assertTrue(saved.startswith(data), saved)
                self.assertEqual(saved.count(HEADER), 1, saved)

    def test_a_card_that_may_not_grow_keeps_no_part_of_a_row(self):
        limit = 1024
        cases = [
            ("the row would cross the limit", limit - 24),
            ("the card is at the limit already", limit),
        ]
        before = {what: card_of_size(size) for what, size in cases}
        paths = {what: self.path("limit%d.csv" % i, before[what])
                 for i, (what, _) in enumerate(cases)}
        ranked_before = {what: card(paths[what]) for what, _ in cases}
        runs = {what: start(["--save", paths[what]], dialogue(("Late", 300), "M"),
                            file_size_limit=limit)
                for what, _ in cases}
        for what, _ in cases:
            with self.subTest(what):
                status, out, err = finish(runs[what])
                self.assertEqual(self.held(paths[what]), before[what])
                # The dialogue goes on to its end; the run says the horses were not saved.
                self.assertEqual(ratings_shown(out), {"Late": "110", "M": "119"}, out)
                self.assertEqual(status, 1)
                self.assertEqual(err, "veskamorlin: %s: horses not saved from then on: "
                                      "File too large\n" % paths[what])
                self.assertEqual(card(paths[what]), ranked_before[what])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
