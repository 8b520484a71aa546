#!/usr/bin/env python3
"""The race card as a user meets it: --card on the examples and on bad files, the
formats, and --save from a scripted dialogue read back by --card.

card_run.py [EMULATOR...] PROGRAM: the words before the program (qemu and its options,
for a program built for another machine) start it.
"""
import concurrent.futures
import csv
import fcntl
import io
import json
import os
import pty
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

COMMAND = None
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
HEADER = ("name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,"
          "distance,surface_changed,layoff_days")
EXAMPLE_TABLE = """\
Rank  Horse          Class Speed Jock Wt Work Fin Dist Surf Lay Rating
   1  Bold Venture      30    91    2  0    0  -1    0    0   0    122
   2  Dancing Brave     28    90    1  0    0  -3    5    0   0    121
   3  A                 25    88    3  3    2  -2    0    0   0    119
   4  Eclipse           31   100    3  0    0 -14    0    0  -6    114
   5  Frankel, Jr.      26    87    0 -3    2  -5    0   -5   0    102
   6  Comet's Tail    22.5    85    0  3    2  -8   -5   -5  -1   93.5
"""
# Five horses, each continued with "y", then one whose rating overflows.
FIVE_THEN_OVERFLOW = (
    b" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\ry\r"
    b"B\r10\r75\rn\rn\ry\r120\r117\rN\r7\r10\rn\rn\ry\rY\ry\r95\ry\r"
    b"\x82clair\r&H1F\r1E2\ry\r116\r116\rn\r9\r9\rn\ry\rn\ry\r200\ry\r"
    b"D\r22.5\r85\rn\rn\rn\r112\r117\ry\r6\r9\rn\rn\ry\ry\ry\r45\ry\r"
    b"E\r8388607\r2.910383E-11\ry\r1\r1\rn\r1\r1\ry\rn\rn\ry\r"
    b"F\r3E38\r3E38\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r")


def card(*arguments, stdin=b"", timeout=60):
    done = subprocess.run(COMMAND + list(arguments), input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def write(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read_all(master):
    """Everything a pseudo-terminal's program writes, until it and its terminal are gone."""
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program and its terminal are gone
            return out
        if not chunk:
            return out
        out += chunk


def ratings_shown(transcript):
    return re.findall(r"VESKAMORLIN Rating for (.*?): +(\S+) ", transcript)


class CardRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskamorlin-card-")

    def tearDown(self):
        for name in os.listdir(self.dir):
            os.chmod(os.path.join(self.dir, name), 0o600)
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def test_the_example_ranked_as_a_table_from_a_file_and_from_standard_input(self):
        path = os.path.join(EXAMPLES, "race.csv")
        self.assertEqual(card("--card", path), (0, EXAMPLE_TABLE, ""))
        with open(path, "rb") as f:
            self.assertEqual(card("--card", "-", stdin=f.read()), (0, EXAMPLE_TABLE, ""))

    def test_csv_and_json_hold_the_same_ranking(self):
        path = os.path.join(EXAMPLES, "race.csv")
        status, out, _ = card("--card", path, "--format", "csv")
        self.assertEqual(status, 0)
        rows = list(csv.DictReader(io.StringIO(out, newline="")))
        status, out, _ = card("--card", path, "--format=json")
        self.assertEqual(status, 0)
        horses = json.loads(out)
        self.assertEqual([r["name"] for r in rows], [h["name"] for h in horses])
        self.assertEqual([r["rating"] for r in rows], ["122", "121", "119", "114", "102", "93.5"])
        self.assertEqual([h["rating"] for h in horses], [122, 121, 119, 114, 102, 93.5])
        self.assertEqual(rows[3]["class"], "&H1F")  # the input columns as written

    def test_the_table_fits_the_screen_or_a_wider_terminal(self):
        # Through a pipe the table keeps to the screen's 80 columns, a long name cut with a
        # mark; on a terminal of 120 columns it takes the room, and the name shows whole.
        name = "Secretariat's Great-Grandson From Kentucky"
        path = write(self.dir, "card.csv", (HEADER + "\n" + name +
                                            ",25,88,20,114,118,y,2,8,route-route,n,\n").encode())
        status, out, _ = card("--card", path)
        self.assertEqual(status, 0)
        self.assertNotIn(name, out)
        self.assertIn("Secretariat's Great-Gr\u2026 ", out)
        self.assertEqual({len(line) for line in out.splitlines()}, {80})
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 120, 0, 0))
        with subprocess.Popen(COMMAND + ["--card", path], stdout=slave) as program:
            os.close(slave)
            shown = read_all(master)
            self.assertEqual(program.wait(timeout=60), 0)
        os.close(master)
        lines = shown.decode().splitlines()
        self.assertIn(name, lines[1])
        self.assertEqual({len(line) for line in lines}, {len(name) + 57})

    def test_a_day_of_races_is_ranked_race_by_race(self):
        status, out, err = card("--card", os.path.join(EXAMPLES, "day.csv"))
        self.assertEqual((status, err), (0, ""))
        races = [block.splitlines() for block in out.split("\n\n")]
        self.assertEqual([lines[0] for lines in races], ["Race 1", "Race 2", "Race 3"])
        for lines in races:
            ranks = [int(line.split()[0]) for line in lines[2:]]
            self.assertEqual(ranks, list(range(1, len(ranks) + 1)))
            ratings = [float(line.split()[-1]) for line in lines[2:]]
            self.assertEqual(ratings, sorted(ratings, reverse=True))
        status, out, _ = card("--card", os.path.join(EXAMPLES, "day.csv"), "--format", "csv")
        self.assertEqual(status, 0)
        self.assertEqual([row["race"] for row in csv.DictReader(io.StringIO(out, newline=""))][:1],
                         ["1"])

    def test_bad_files_get_a_clear_message_and_lose_nothing(self):
        good = "A,25,88,20,114,118,y,2,8,route-route,n,"
        cases = [
            ("no such file", None, 2, ["{path}: No such file or directory"], False),
            ("a directory", "dir", 2, ["{path}: Is a directory"], False),
            ("an empty file", b"", 1,
             ["{path}: the file is empty: a card is a header row and a row a horse"], False),
            ("the header only", (HEADER + "\r\n").encode(), 1,
             ["{path}: no horses: the card has its header row only"], False),
            ("a line end inside quotes",
             (HEADER + "\n\"Two\nLines\",25,88,20,114,118,y,2,8,route-route,n,\n" + good + "\n")
             .encode(), 1,
             ["{path}:2: a line end inside a quoted field (a horse's row is one line)",
              "{path}:3: a quote inside a field that is not quoted (put the field in quotes and "
              "write the quote twice: \"Comet \"\"Tail\"\"\")"], True),
            ("a line of a megabyte",
             (HEADER + "\n" + "A" * (1 << 20) + ",25\n" + good + "\n").encode(), 1,
             ["{path}:2: 2 fields where the header has 12 (a row has a field for every column, "
              "empty or not)"], True),
            ("NUL bytes",
             (HEADER + "\nA\0B,25,88,20,114,118,y,2,8,route-route,n,\n" + good + "\n").encode(), 1,
             ["{path}:2: name: \"A\\x00B\" holds a control character"], True),
            ("not UTF-8",
             (HEADER + "\n").encode() + b"\xe9t\xe9,25,88,20,114,118,y,2,8,route-route,n,\n" +
             (good + "\n").encode(), 1,
             ["{path}:2: name: \"\\xE9t\\xE9\" is not UTF-8 text"], True),
            ("a yes for a y",
             (HEADER + "\n" + good.replace(",y,", ",yes,") + "\n" + good + "\n").encode(), 1,
             ["{path}:2: bullet: \"yes\" is not y or n (y for yes, n for no)"], True),
        ]
        for what, data, status, messages, rated in cases:
            with self.subTest(what):
                if data is None:
                    path = os.path.join(self.dir, "missing.csv")
                elif data == "dir":
                    path = self.dir
                else:
                    path = write(self.dir, "card.csv", data)
                started = time.monotonic()
                got_status, out, err = card("--card", path)
                self.assertLess(time.monotonic() - started, 20)
                self.assertEqual(got_status, status)
                self.assertEqual(err.splitlines(),
                                 ["veskamorlin: " + m.format(path=path) if data in (None, "dir")
                                  else m.format(path=path) for m in messages])
                self.assertEqual(" A " in out, rated, out)

    def test_the_saved_card_ranks_the_horses_with_the_ratings_the_screen_showed(self):
        saved = os.path.join(self.dir, "saved.csv")
        # Each rating waits out its pauses (6 s): the run with the card and the one
        # without it at the same time.
        def dialogue(arguments):
            return subprocess.run(COMMAND + arguments, input=FIVE_THEN_OVERFLOW,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            done, plain = pool.map(dialogue, [["--save", saved], []])
        transcript = done.stdout.decode("utf-8")
        self.assertIn("Overflow", transcript)
        shown = ratings_shown(transcript)
        self.assertEqual(len(shown), 5, transcript)
        # The dialogue itself is the same with and without the card, byte for byte.
        self.assertEqual(plain.stdout, done.stdout)
        self.assertEqual(plain.returncode, done.returncode)
        with open(saved, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[0].decode(), HEADER)
        self.assertEqual(len(lines), 7)  # the header, five rows, nothing after the last end
        status, out, err = card("--card", saved, "--format", "csv")
        self.assertEqual((status, err), (0, ""))
        ranked = {row["name"]: row["rating"]
                  for row in csv.DictReader(io.StringIO(out, newline=""))}
        self.assertEqual(ranked, {name: rating for name, rating in shown})
        self.assertIn("\u00e9clair", ranked)  # code page 437's 130, saved as UTF-8

    def test_a_run_killed_after_a_rating_leaves_whole_rows(self):
        saved = os.path.join(self.dir, "killed.csv")
        program = subprocess.Popen(COMMAND + ["--save", saved], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        program.stdin.write(FIVE_THEN_OVERFLOW.split(b"\rB\r")[0] + b"\r")
        program.stdin.write(b"B\r10\r75\rn\rn\ry\r120\r117\rN\r7\r10\rn\rn\ry\rY\ry\r95\r")
        program.stdin.flush()
        seen = b""
        while b"Rating for B:  61 " not in seen:
            chunk = os.read(program.stdout.fileno(), 4096)
            self.assertTrue(chunk, "the run ended before B's rating showed: %r" % seen)
            seen += chunk
        program.send_signal(signal.SIGKILL)
        program.wait()
        program.stdin.close()
        program.stdout.close()
        with open(saved, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"), data)
        rows = data.split(b"\r\n")[1:-1]
        self.assertEqual([r.split(b",")[0] for r in rows], [b"A", b"B"])
        self.assertTrue(all(r.count(b",") == 11 for r in rows), rows)

    def test_a_card_of_other_columns_is_refused_before_the_terminal_is_touched(self):
        other = write(self.dir, "other.csv", b"horse,odds\r\nA,3\r\n")
        status, out, err = card("--save", other, stdin=b" A\r")
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("other.csv: not a race card of this program's columns", err)
        with open(other, "rb") as f:
            self.assertEqual(f.read(), b"horse,odds\r\nA,3\r\n")

    def test_outside_text_shown_on_a_terminal_cannot_act_on_it(self):
        def environment(locale):
            env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "LANG")}
            env.update(locale)
            return env

        def run(arguments, **locale):
            done = subprocess.run(COMMAND + arguments, env=environment(locale),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            return done.stdout, done.stderr

        def run_on_terminal(arguments, **locale):
            """Standard output on a pseudo-terminal: what it was sent, line ends as written."""
            master, slave = pty.openpty()
            attributes = termios.tcgetattr(slave)
            attributes[1] &= ~termios.OPOST  # the bytes as the program wrote them
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            with subprocess.Popen(COMMAND + arguments, env=environment(locale), stdout=slave,
                                  stderr=subprocess.PIPE) as program:
                os.close(slave)
                out = read_all(master)
                err = program.stderr.read()
                program.wait(timeout=60)
            os.close(master)
            return out, err

        def acts(text):
            """The characters of a terminal's text that would act on it, or none."""
            return [c for c in text.decode("utf-8") if (c < " " and c != "\n")
                    or "\x7f" <= c < "\xa0" or c in "\u061c\u200e\u200f"
                    or "\u202a" <= c <= "\u202e" or "\u2066" <= c <= "\u2069"]

        utf8 = {"LANG": "C.UTF-8"}
        ascii_only = {"LC_ALL": "C", "LANG": "C.UTF-8"}
        directory = self.dir.encode()
        # A card that cannot be read, by a name that would set the window title of an
        # 8-bit xterm (0x9D opens an operating system command, 0x9C ends it) or, encoded
        # in UTF-8, of a UTF-8 one, or reorder the message: the name's bytes, the locale,
        # and the name as the message shows it.
        missing = [
            (b"\x9d0;PWNED\x9c", utf8, b"\\x9D0;PWNED\\x9C"),
            (b"\x9d0;PWNED\x9c", ascii_only, b"\\x9D0;PWNED\\x9C"),
            (b"\xc2\x9d0;PWNED\xc2\x9c", utf8, b"\\u009D0;PWNED\\u009C"),
            (b"\x1b]0;PWNED\x07", utf8, b"\\x1B]0;PWNED\\x07"),
            (b"\xe2\x80\xaevsc.txt", utf8, b"\\u202Evsc.txt"),
            # UTF-8 shows as it is where the locale is UTF-8; elsewhere the 9D of Ý
            # (C3 9D) and the 9C of Ü (C3 9C) would be C1 controls.
            (b"\xc3\x9d0;PWNED\xc3\x9c", utf8, b"\xc3\x9d0;PWNED\xc3\x9c"),
            (b"\xc3\x9d0;PWNED\xc3\x9c", ascii_only, b"\\xC3\\x9D0;PWNED\\xC3\\x9C"),
            (b"\xc3\x9d0;PWNED\xc3\x9c", {"LANG": "en_US.ISO-8859-1"},
             b"\\xC3\\x9D0;PWNED\\xC3\\x9C"),
        ]
        for name, locale, shown in missing:
            with self.subTest(name=name, locale=locale):
                out, err = run(["--card", directory + b"/" + name], **locale)
                self.assertEqual(out, b"")
                self.assertEqual(err, b"veskamorlin: " + directory + b"/" + shown +
                                 b": No such file or directory\n")
                self.assertEqual(acts(err), [])
                if locale is not utf8:
                    self.assertTrue(err.isascii(), err)
        # A name with a bidirectional control is refused, a field's in its message is shown
        # spelt out; a name in UTF-8 is ranked, in the table as written (on a terminal, as
        # its locale can show it, the columns as wide as what shows), in CSV and JSON as
        # written.
        path = write(self.dir, "card.csv", (HEADER + "\n").encode() +
                     b"\xe2\x80\xaeA,25,88,20,114,118,y,2,8,route-route,n,\n"
                     b"B,25,88,20,114,118,\xe2\x80\xaey,2,8,route-route,n,\n"
                     b"C,25,88,20,114,118,\xc3\xa9,2,8,route-route,n,\n"
                     b"\xc3\x89clair,25,88,20,114,118,y,2,8,route-route,n,\n")
        at = path.encode()
        for locale, name, accent in [(utf8, b"\xc3\x89clair", b"\xc3\xa9"),
                                     (ascii_only, b"\\xC3\\x89clair", b"\\xC3\\xA9")]:
            problems = (at + b":2: name: \"\\u202EA\" holds a bidirectional control character\n" +
                        at + b":3: bullet: \"\\u202Ey\" is not y or n (y for yes, n for no)\n" +
                        at + b":4: bullet: \"" + accent +
                        b"\" is not y or n (y for yes, n for no)\n")
            with self.subTest(locale=locale):
                out, err = run(["--card", path], **locale)
                self.assertEqual(err, problems)
                self.assertIn(b"\n   1  \xc3\x89clair ", out)
                self.assertEqual(acts(out), [])
                out, err = run_on_terminal(["--card", path], **locale)
                self.assertEqual(err, problems)
                self.assertEqual(acts(out), [])
                head, first = out.decode().splitlines()
                self.assertTrue(first.startswith("   1  " + name.decode() + " "), out)
                self.assertEqual(len(head), len(first), out)  # the Rating column lines up
                out, err = run(["--card", path, "--format", "csv"], **locale)
                self.assertEqual(err, problems)
                self.assertIn(b"\r\n\xc3\x89clair,25,", out)
                out, _ = run(["--card", path, "--format", "json"], **locale)
                self.assertEqual([h["name"] for h in json.loads(out)], ["\u00c9clair"])


GOOD_ROW = "A,25,88,20,114,118,y,2,8,route-route,n,\r\n"
# A row with a problem in eight of its fields: eight messages for 55 bytes of card.
EIGHT_PROBLEMS_ROW = "A,abc,1E40,25,1.5%,118,yes,2,8,route-sprints,maybe,x\r\n"
FULL = "veskamorlin: standard output: No space left on device\n"
CLOSED = "veskamorlin: standard output: Bad file descriptor\n"


def card_of(rows, row=GOOD_ROW):
    return (HEADER + "\r\n" + row * rows).encode()


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class CardOutput(unittest.TestCase):
    """Where the ranking goes: every write checked, a full disk, a closed or a vanished
    standard output; and memory, whatever the card."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskamorlin-output-")

    def tearDown(self):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def run_to(self, arguments, stdout, **options):
        done = subprocess.run(COMMAND + arguments, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=60, **options)
        return done.returncode, done.stderr.decode("utf-8")

    def test_a_full_disk_is_one_message_and_status_1(self):
        # Small and large rankings alike: a large one is written before the end, in pieces.
        for rows in (6, 100, 2000):
            path = write(self.dir, "card.csv", card_of(rows))
            for format in ("table", "csv", "json"):
                with self.subTest(rows=rows, format=format):
                    with open("/dev/full", "wb") as full:
                        got = self.run_to(["--card", path, "--format", format], full)
                    self.assertEqual(got, (1, FULL))
        for option in ("--help", "--version"):
            with self.subTest(option):
                with open("/dev/full", "wb") as full:
                    self.assertEqual(self.run_to([option], full), (1, FULL))

    def test_a_closed_standard_output_is_an_error(self):
        path = write(self.dir, "card.csv", card_of(100))
        for arguments in (["--card", path], ["--card", path, "--format", "json"], ["--help"],
                          ["--version"]):
            with self.subTest(" ".join(a for a in arguments if a.startswith("--"))):
                self.assertEqual(self.run_to(arguments, None, preexec_fn=lambda: os.close(1)),
                                 (1, CLOSED))

    def test_a_reader_that_goes_away_ends_as_a_pipe_does(self):
        path = write(self.dir, "card.csv", card_of(20000))
        # Whether or not the program's parent leaves SIGPIPE ignored: the status of a
        # process that SIGPIPE ended, and no message.
        for restore, status in ((True, -signal.SIGPIPE), (False, 141)):
            with self.subTest(sigpipe_ignored=not restore):
                program = subprocess.Popen(COMMAND + ["--card", path], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, restore_signals=restore)
                self.assertTrue(program.stdout.read(100))
                program.stdout.close()
                err = program.stderr.read()
                program.stderr.close()
                self.assertEqual((program.wait(timeout=60), err), (status, b""))

    def test_a_disk_that_fills_up_midway(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        mount = os.path.join(self.dir, "small")
        os.mkdir(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            os.rmdir(mount)
            self.skipTest("no tmpfs could be mounted")
        try:
            path = write(self.dir, "card.csv", card_of(4000))
            whole = card("--card", path, "--format", "csv")[1]
            self.assertGreater(len(whole), 2 * 65536)
            with open(os.path.join(mount, "ranked.csv"), "wb") as out:
                got = self.run_to(["--card", path, "--format", "csv"], out)
            self.assertEqual(got, (1, FULL))
            # What did fit is the ranking's start, as written.
            with open(os.path.join(mount, "ranked.csv"), "rb") as f:
                kept = f.read().decode()
            self.assertLess(len(kept), len(whole))
            self.assertTrue(whole.startswith(kept))
        finally:
            subprocess.run(["umount", mount], check=True)
            os.rmdir(mount)

    def test_the_problems_come_out_before_the_ranking(self):
        # A ranking larger than a pipe holds, and nobody reads it yet: the problems are on
        # standard error all the same, since they are told while the rows are read.
        rows = (GOOD_ROW * 9 + GOOD_ROW.replace(",y,", ",yes,")) * 300
        path = write(self.dir, "card.csv", (HEADER + "\r\n" + rows).encode())
        last = "card.csv:3001: bullet: \"yes\" is not y or n (y for yes, n for no)\n"
        program = subprocess.Popen(COMMAND + ["--card", path], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            err = b""
            deadline = time.monotonic() + 30
            while not err.decode().endswith(last):
                ready, _, _ = select.select([program.stderr], [], [],
                                            max(0, deadline - time.monotonic()))
                self.assertTrue(ready, "no problems while the ranking waits: %r" % err[-200:])
                chunk = os.read(program.stderr.fileno(), 65536)
                self.assertTrue(chunk, "standard error ended: %r" % err[-200:])
                err += chunk
            self.assertEqual(err.decode().count("\n"), 300)
            out = program.stdout.read()
            self.assertEqual(out.decode().count("\n"), 2701)  # the head and every good horse
            self.assertEqual(program.wait(timeout=60), 1)
        finally:
            program.kill()
            program.wait()
            program.stdout.close()
            program.stderr.close()

    def limited(self, megabytes):
        def limit():
            size = megabytes << 20
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
        return limit

    def test_memory_is_the_rated_horses_and_running_out_of_it_is_told(self):
        if len(COMMAND) > 1 or sanitized(COMMAND[-1]):
            self.skipTest("an emulator or a sanitizer maps memory of its own")
        small = write(self.dir, "small.csv", card_of(6))
        # The least address space in which the program rates a small card at all.
        base = next((mb for mb in range(4, 1024, 4)
                     if subprocess.run(COMMAND + ["--card", small], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL,
                                       preexec_fn=self.limited(mb)).returncode == 0), None)
        self.assertIsNotNone(base)
        # 50,000 rows of eight problems each: 2.8 MB of card, 400,000 messages, which
        # kept until the end would take more than the 24 MB allowed.
        problems = write(self.dir, "problems.csv", card_of(50000, EIGHT_PROBLEMS_ROW))
        # 400,000 good horses: 17.6 MB of card, never held whole; the horses themselves take
        # more than 4 MB to rank, and with the rows read again a stretch at a time less
        # than 22, where the card and its horses held would take 27.
        horses = write(self.dir, "horses.csv", card_of(400000))
        message = re.compile(r"veskamorlin: .*horses\.csv: out of memory after (\d+) rows\n\Z")
        cases = [
            ("problems alone", problems, base + 24, 1, None),
            ("horses that do not fit", horses, base + 4, 1, (1, 399999)),
            ("a card larger than the memory", horses, base + 22, 0, "all"),
        ]
        for what, path, megabytes, status, rows in cases:
            with self.subTest(what):
                done = subprocess.run(COMMAND + ["--card", path], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      preexec_fn=self.limited(megabytes), timeout=120)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, status, err[-300:])
                self.assertNotIn("terminate", err)
                if rows == "all":
                    self.assertEqual((err, done.stdout.count(b"\n")), ("", 400001))
                    continue
                if rows is None:
                    self.assertEqual(err.count("\n"), 8 * 50000)
                    self.assertTrue(err.endswith(
                        "problems.csv:50001: layoff_days: \"x\" is not a number "
                        "(the answer would be refused)\n"), err[-300:])
                    continue
                found = message.search(err)
                self.assertTrue(found and found.start() == 0, err[-300:])
                self.assertTrue(rows[0] <= int(found.group(1)) <= rows[1], err)
                self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    COMMAND = sys.argv[1:]
    del sys.argv[1:]
    unittest.main()
