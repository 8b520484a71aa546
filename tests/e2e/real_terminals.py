#!/usr/bin/env python3
"""The program in real terminals under Xvfb: xterm, st, rxvt-unicode, kitty and lxterminal
(VTE), each with its own TERM and environment, in its dark look and where it has one in a
light look. At every state of one horse (the title, the name question with an answer typed,
the window at 80 x 24 with and without the label line, a resize back, a stop and fg, the
answer edited with the grey keys, the keypad and Alt+Backspace, a refusal, the rating) the
window's pixels must be those of a reference drawn by a fresh window of the same terminal,
same font, size and look, from a plain byte stream: an absolute move, a reset and simple
colours for every cell, the cursor hidden. The cells come from the program itself, run in a
pseudo-terminal read through libvterm with the same keys (xterm's bytes for them). The
cursor's cell is left out of that comparison, and at the two questions it must then differ
from the reference: the cursor shows. The rated horse's row in the --save card must carry
the answer as the keys typed into the window edited it.

Usage: real_terminals.py PROGRAM. Skips (exit 77) only where X cannot start; a missing
terminal or tool is a failure. On a mismatch the screenshots, the reference and a picture
of the difference are kept in real_terminals-shots/ under the working directory."""

import ctypes
import ctypes.util
import fcntl
import hashlib
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

# Checks that fail today for a reason known and being mended, as (terminal, look, check);
# "*" stands for every look or every check. Such a failure is reported, not counted; a
# check listed here that passes is reported too, so that it can come off the list.
EXPECTED_FAILURES = set()

FONT = "DejaVu Sans Mono"
PROMPT = "$ "
TERMINALS = ["xterm", "st", "urxvt", "kitty", "lxterminal"]
# The looks each terminal is started in; st has no option for its colours.
LOOKS = {"xterm": ["dark", "light"], "st": ["dark"], "urxvt": ["dark", "light"],
         "kitty": ["dark", "light"], "lxterminal": ["dark", "light"]}
# Pixels that may differ where a state is reached: the same terminal draws the same font
# the same way, so this is a margin against nothing in particular.
TOLERANCE = 4
# How far a colour channel of one pixel may be off: st blends the edges of neighbouring
# glyphs a shade differently (244 for 255) where a row was left by the automatic wrap than
# where a move left it, which no eye sees; a wrong colour, glyph, underline or cursor is
# off by far more.
CHANNEL_FUZZ = 24
STATE_TIMEOUT = 15.0
# The keys that edit the name: Esc erases "Kp", then abc, Home, Del (bc), End, x (bcx),
# keypad Left, Ins, y (bcyx, inserted), Alt+Backspace (no key at all), keypad Home, Q
# (overwrites: Qcyx), keypad End, keypad Enter takes it.
EDITED_NAME = "Qcyx"
HORSE_REST = ["25", "88", "y", "114", "118", "y", "2", "8", "n", "y", "n", "n"]
REFUSED = "abc"

CHECKS = ["title", "answer", "80x24", "label line", "label off", "resized", "after fg", "erased",
          "keys edited", "refusal", "rating", "saved name", "cursor: answer",
          "cursor: rating"]


# Every X server and terminal started, each in a session of its own: ended by its id on
# every way out, a time-out's SIGTERM included.
STARTED = []


def start(argv, **options):
    process = subprocess.Popen(argv, start_new_session=True, **options)
    STARTED.append(process)
    return process


def end_started(*_):
    # SIGTERM first: an X server given it takes its lock file away.
    for number in (signal.SIGTERM, signal.SIGKILL):
        for process in reversed(STARTED):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, number)
                except ProcessLookupError:
                    pass
        for process in STARTED:
            try:
                process.wait(3)
            except subprocess.TimeoutExpired:
                pass


def fail(message):
    print(f"real_terminals: {message}", file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------------------------------
# Cells: what the program shows, read through libvterm.

PC_FROM_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]  # ANSI red, green, blue bits as the PC's


class Cell:
    __slots__ = ("glyph", "fg", "bg", "blink")

    def __init__(self, glyph, fg, bg, blink):
        self.glyph, self.fg, self.bg, self.blink = glyph, fg, bg, blink


class Screen:
    """Rows of cells in PC colours (0-15), and the cursor (row, column) from 0, or None."""

    def __init__(self, rows, cursor):
        self.rows, self.cursor = rows, cursor

    def view(self, first, count):
        """The rows a window of count rows shows from row first (0-based)."""
        cursor = self.cursor
        if cursor is not None:
            cursor = (cursor[0] - first, cursor[1]) if first <= cursor[0] < first + count else None
        return Screen(self.rows[first:first + count], cursor)

    def text(self):
        return ["".join(c.glyph for c in row) for row in self.rows]


class Vterm:
    """libvterm through ctypes: the emulator the project's own screen tests read."""

    def __init__(self, rows, columns):
        self.lib = ctypes.CDLL(ctypes.util.find_library("vterm") or "libvterm.so.0")
        self.lib.vterm_new.restype = ctypes.c_void_p
        self.lib.vterm_obtain_screen.restype = ctypes.c_void_p
        self.lib.vterm_obtain_state.restype = ctypes.c_void_p
        self.lib.vterm_output_read.restype = ctypes.c_size_t
        self.vt = ctypes.c_void_p(self.lib.vterm_new(rows, columns))
        self.lib.vterm_set_utf8(self.vt, 1)
        self.screen = ctypes.c_void_p(self.lib.vterm_obtain_screen(self.vt))
        self.state = ctypes.c_void_p(self.lib.vterm_obtain_state(self.vt))
        self.lib.vterm_screen_enable_altscreen(self.screen, 1)
        self.lib.vterm_screen_reset(self.screen, 1)
        self.rows, self.columns = rows, columns
        self.cursor_shown = True

    def feed(self, data):
        self.lib.vterm_input_write(self.vt, data, len(data))
        # DEC private modes set and reset: mode 25 shows and hides the cursor.
        for parameters, mode in re.findall(rb"\x1b\[\?([0-9;]*)([hl])", data):
            if b"25" in parameters.split(b";"):
                self.cursor_shown = mode == b"h"
        buffer = ctypes.create_string_buffer(4096)
        answer = b""
        while True:
            n = self.lib.vterm_output_read(self.vt, buffer, 4096)
            if not n:
                return answer
            answer += buffer.raw[:n]

    def cells(self):
        """The screen: cells in PC colours, and the cursor where it shows."""
        cell = ctypes.create_string_buffer(64)
        rows = []
        for r in range(self.rows):
            row = []
            for c in range(self.columns):
                self.lib.vterm_screen_get_cell(self.screen, VTermPos(r, c), cell)
                raw = cell.raw
                code = struct.unpack_from("=I", raw, 0)[0]
                attributes = struct.unpack_from("=I", raw, 28)[0]
                glyph = chr(code) if code else " "
                fg_type, fg_index, bg_type, bg_index = raw[32], raw[33], raw[36], raw[37]
                if attributes & ~0x10 & 0x7F:
                    raise AssertionError(f"the program drew '{glyph}' with attributes "
                                         f"{attributes:#x}, not a PC colour and blink")
                if bg_type != 1:
                    raise AssertionError(f"row {r + 1}, column {c + 1}: a cell on the "
                                         "terminal's own background")
                if fg_type != 1 and glyph != " ":
                    raise AssertionError(f"'{glyph}' in the terminal's own colour")
                fg = pc_colour(fg_index) if fg_type == 1 else 7
                row.append(Cell(glyph, fg, pc_colour(bg_index), bool(attributes & 0x10)))
            rows.append(row)
        position = VTermPos()
        self.lib.vterm_state_get_cursorpos(self.state, ctypes.byref(position))
        cursor = (position.row, position.col) if self.cursor_shown else None
        return Screen(rows, cursor)


class VTermPos(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


def pc_colour(ansi):
    return (ansi & 8) | PC_FROM_ANSI[ansi & 7]


# Keys as xterm sends them.
XTERM_KEYS = {"Home": b"\x1b[H", "Delete": b"\x1b[3~", "End": b"\x1b[F", "Left": b"\x1b[D",
              "Insert": b"\x1b[2~", "Alt+Backspace": b"\x1b\x7f", "Enter": b"\r",
              "Escape": b"\x1b", "Ctrl+T": b"\x14", "Space": b" "}


class Headless:
    """The program in a pseudo-terminal read through libvterm, typed as xterm types."""

    def __init__(self, program, folder):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.vterm = Vterm(25, 80)
        # Named as xterm, so that the cursor is the terminal's, as in the terminals here
        # that take a cursor colour, and the cells carry colours and blink alone.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
               "XTERM_VERSION": "XTerm(379)", "LANG": "C.UTF-8", "HOME": folder}

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([program, "--save", os.path.join(folder, "card.csv")],
                                        stdin=slave, stdout=slave, stderr=slave, env=env,
                                        cwd=folder, preexec_fn=controlling_terminal)
        STARTED.append(self.process)
        os.close(slave)

    def pump(self, seconds):
        """Feeds what the program writes to the emulator; False once it has gone."""
        while select.select([self.master], [], [], seconds)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return False
            if not data:
                return False
            answer = self.vterm.feed(data)
            if answer:
                os.write(self.master, answer)
            seconds = 0.05
        return True

    def keys(self, *names):
        for name in names:
            os.write(self.master, XTERM_KEYS.get(name, name.encode()))

    def wait(self, what, test, timeout=20.0):
        """The screen once test(rows of text, cursor) holds and the program is quiet."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.05)
            try:
                screen = self.vterm.cells()
            except AssertionError:
                # Not drawn yet (a slow start leaves the terminal's own blank): judged
                # again once more has come, and as it stands at the deadline.
                continue
            if test(screen.text(), screen.cursor):
                return screen
        raise AssertionError(f"headless: {what} never showed; the screen:\n" +
                             "\n".join(self.vterm.cells().text()))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


def shows(text):
    return lambda rows, cursor: cursor is not None and any(text in row for row in rows)


def expected_screens(program, work):
    """The program's screens at every state, and the name its --save card got."""
    folder = os.path.join(work, "headless")
    os.makedirs(folder)
    run = Headless(program, folder)
    try:
        screens = {}
        screens["title"] = run.wait("the title", lambda rows, cursor: any(
            "Press any key when you are ready" in row for row in rows))
        run.keys("Space", "K", "p")
        screens["answer"] = run.wait("the name answered", shows("Name of Horse? Kp"))
        run.keys("Ctrl+T")
        screens["label line"] = run.wait("the label line", lambda rows, cursor: (
            cursor is not None and rows[24].startswith("1       2       3")))
        run.keys("Ctrl+T")
        run.wait("the label line gone", lambda rows, cursor: (
            cursor is not None and not rows[24].startswith("1       2")))
        run.keys("Escape")
        screens["erased"] = run.wait("the answer erased", lambda rows, cursor: (
            cursor is not None and any(row.rstrip().endswith("Name of Horse?") for row in rows)))
        run.keys("a", "b", "c", "Home", "Delete", "End", "x", "Left", "Insert", "y",
                 "Alt+Backspace", "Home", "Q", "End", "Enter")
        screens["keys edited"] = run.wait("the class question", shows("Key Race class"))
        run.keys(REFUSED, "Enter")
        screens["refusal"] = run.wait("the refusal", shows("Redo from start"))
        for answer in HORSE_REST:
            run.keys(answer, "Enter")
        screens["rating"] = run.wait("the rating", shows("Do you wish to handicap another"))
        run.keys("n", "Enter")
        deadline = time.monotonic() + 20
        while run.pump(0.1) and time.monotonic() < deadline:
            pass
        if run.process.wait(20) != 0:
            raise AssertionError(f"headless: the program ended with {run.process.returncode}")
        return screens, saved_name(folder)
    finally:
        run.close()


def write_wrapper(folder, program):
    """A shell script that prints 30 lines, says where it runs and becomes the program."""
    wrapper = os.path.join(folder, "r")
    q = shlex.quote
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n"
                'i=1; while [ $i -le 30 ]; do echo "shell line $i"; i=$((i+1)); done\n'
                f"tty > {q(folder)}/tty.new; mv {q(folder)}/tty.new {q(folder)}/tty\n"
                f"env > {q(folder)}/env.new; mv {q(folder)}/env.new {q(folder)}/env\n"
                f"echo $$ > {q(folder)}/pid.new; mv {q(folder)}/pid.new {q(folder)}/pid\n"
                f"exec {q(program)} --save {q(folder)}/card.csv\n")
    os.chmod(wrapper, 0o755)
    return wrapper


def read_pid(folder):
    try:
        with open(os.path.join(folder, "pid"), encoding="utf-8") as f:
            return int(f.read())
    except (OSError, ValueError):
        return None


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def wait_for_exit(folder, timeout):
    pid = read_pid(folder)
    deadline = time.monotonic() + timeout
    while pid is not None and process_state(pid) not in (None, "Z", "X"):
        if time.monotonic() > deadline:
            raise AssertionError("the program did not end")
        time.sleep(0.05)


def saved_name(folder):
    try:
        with open(os.path.join(folder, "card.csv"), encoding="utf-8") as f:
            rows = [line.rstrip("\r\n") for line in f if line.strip()]
    except OSError as error:
        return f"(no card: {error.strerror})"
    if len(rows) != 2:
        return f"(the card holds {len(rows)} rows: {rows!r})"
    header = rows[0].split(",")
    return rows[1].split(",")[header.index("name")] if "name" in header else "(no name column)"


# ---------------------------------------------------------------------------------------
# Pictures: screenshots as raw RGB.

class Image:
    def __init__(self, data):
        header = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not header:
            raise AssertionError("the screenshot is not a PPM picture")
        self.width, self.height = int(header.group(1)), int(header.group(2))
        if header.group(3) != b"255":
            raise AssertionError("the screenshot is not of 8-bit channels")
        self.ppm = data
        self.pixels = data[header.end():]
        self.stride = self.width * 3

    def row(self, y):
        return self.pixels[y * self.stride:(y + 1) * self.stride]

    def save(self, path):
        subprocess.run(["convert", "ppm:-", path], input=self.ppm, check=True)


def difference(a, b, masks=()):
    """Pixels that differ outside the masks by more than the fuzz in a channel, and their
    bounding box (x0, y0, x1, y1)."""
    if (a.width, a.height) != (b.width, b.height):
        return a.width * a.height, None
    count = 0
    box = None
    for y in range(a.height):
        ra, rb = a.row(y), b.row(y)
        covering = [(x0, x1) for (x0, y0, x1, y1) in masks if y0 <= y < y1]
        if covering:
            ra, rb = bytearray(ra), bytearray(rb)
            for x0, x1 in covering:
                ra[x0 * 3:x1 * 3] = rb[x0 * 3:x1 * 3]
        if ra == rb:
            continue
        for x in range(a.width):
            if any(abs(ra[i] - rb[i]) > CHANNEL_FUZZ for i in range(x * 3, x * 3 + 3)):
                count += 1
                if box is None:
                    box = [x, y, x, y]
                box = [min(box[0], x), box[1], max(box[2], x), y]
    return count, box


# ---------------------------------------------------------------------------------------
# The reference: a process in its own terminal window that draws byte streams it is given.

def draw_loop(folder):
    """Run inside the reference window: draws each frame asked for, then says so."""
    tty.setraw(0)
    with open(os.path.join(folder, "tty.new"), "w", encoding="utf-8") as f:
        f.write(os.ttyname(0))
    os.rename(os.path.join(folder, "tty.new"), os.path.join(folder, "tty"))
    requests = open(os.path.join(folder, "draw"), "r", encoding="utf-8")  # a FIFO
    for line in requests:
        sequence, path = line.rstrip("\n").split(" ", 1)
        with open(path, "rb") as f:
            frame = f.read()
        frame += b"\x1b[6n"  # cursor position report: the frame has been taken
        while frame:
            frame = frame[os.write(1, frame):]
        reply = b""
        deadline = time.monotonic() + 5
        while not reply.endswith(b"R") and time.monotonic() < deadline:
            if select.select([0], [], [], 0.5)[0]:
                reply += os.read(0, 64)
        with open(os.path.join(folder, "ack.new"), "w", encoding="utf-8") as f:
            f.write(sequence)
        os.rename(os.path.join(folder, "ack.new"), os.path.join(folder, "ack"))


def frame_bytes(screen, truecolor):
    from_pc = [0, 4, 2, 6, 1, 5, 3, 7]  # the PC's blue, green, red bits as ANSI's
    vga = [(0, 0, 0), (0, 0, 0xAA), (0, 0xAA, 0), (0, 0xAA, 0xAA), (0xAA, 0, 0),
           (0xAA, 0, 0xAA), (0xAA, 0x55, 0), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55),
           (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF), (0xFF, 0x55, 0x55),
           (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]

    def colour(pc, background):
        if truecolor:
            r, g, b = vga[pc]
            return f"{48 if background else 38};2;{r};{g};{b}"
        if background:
            return str(40 + from_pc[pc & 7])
        return str((90 if pc >= 8 else 30) + from_pc[pc & 7])

    out = ["\x1b[?25l\x1b[0m\x1b[2J"]  # hide the cursor, reset, erase the screen
    for r, row in enumerate(screen.rows):
        for c, cell in enumerate(row):
            out.append(f"\x1b[{r + 1};{c + 1}H\x1b[0m"  # move, reset
                       f"\x1b[{colour(cell.fg, False)};{colour(cell.bg, True)}m"  # colours
                       f"{cell.glyph}")
    out.append("\x1b[?25l")  # hide the cursor
    return "".join(out).encode("utf-8")


def solid_screen(rows, pc_background):
    return Screen([[Cell(" ", 7, pc_background, False) for _ in range(80)]
                   for _ in range(rows)], None)


# ---------------------------------------------------------------------------------------
# X: a server, the terminals' windows, the keys.

class XServer:
    def __init__(self, first, log):
        self.process = None
        for number in range(first, first + 40):
            if os.path.exists(f"/tmp/.X{number}-lock") or \
                    os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            process = start(["Xvfb", f":{number}", "-screen", "0", "1800x1000x24",
                             "-nolisten", "tcp", "-noreset"], stdout=log, stderr=log)
            self.display = f":{number}"
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and process.poll() is None:
                # Another run may have taken the number a moment before: the server that
                # answers must be this one, the one its lock file names.
                if lock_holder(number) == process.pid and subprocess.run(
                        ["xdotool", "getdisplaygeometry"], env=self.env(),
                        capture_output=True).returncode == 0:
                    self.process = process
                    return
                time.sleep(0.05)
            if process.poll() is None:
                process.kill()
            process.wait()

    def env(self, extra=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}
        env.update(extra or {})
        return env

    def run(self, arguments, check=True):
        return subprocess.run(arguments, env=self.env(), check=check, capture_output=True)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def lock_holder(number):
    try:
        with open(f"/tmp/.X{number}-lock", encoding="ascii") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def terminal_command(name, look, command, title):
    light = look == "light"
    if name == "xterm":
        colours = ["-bg", "white", "-fg", "black"] if light else []
        return ["xterm", "-fa", FONT, "-fs", "11", "-geometry", "80x25", "+sb", "-T", title,
                *colours, "-e", *command]
    if name == "st":
        return ["stterm", "-f", f"{FONT}:pixelsize=15", "-g", "80x25", "-t", title,
                "-e", *command]
    if name == "urxvt":
        colours = ["-bg", "white", "-fg", "black"] if light else []
        return ["urxvt", "-fn", f"xft:{FONT}:pixelsize=15", "-geometry", "80x25", "+sb",
                "-title", title, *colours, "-e", *command]
    if name == "kitty":
        options = ["font_family=" + FONT, "font_size=11", "initial_window_width=80c",
                   "initial_window_height=25c", "remember_window_size=no",
                   "allow_remote_control=no", "update_check_interval=0",
                   "shell_integration=disabled", "confirm_os_window_close=0",
                   "enable_audio_bell=no", "resize_debounce_time=0"]
        if light:
            options += ["background=white", "foreground=black"]
        return ["kitty", "--config", "NONE", "--title", title,
                *[part for option in options for part in ("-o", option)], *command]
    if name == "lxterminal":
        return ["lxterminal", "--no-remote", "--geometry=80x25", "-t", title,
                "-e", " ".join(shlex.quote(part) for part in command)]
    raise ValueError(name)


def lxterminal_config(home, look):
    folder = os.path.join(home, ".config", "lxterminal")
    os.makedirs(folder, exist_ok=True)
    background, foreground = ("#ffffff", "#000000") if look == "light" else ("#000000",
                                                                             "#aaaaaa")
    with open(os.path.join(folder, "lxterminal.conf"), "w", encoding="utf-8") as f:
        f.write(f"[general]\nfontname={FONT} 11\nbgcolor={background}\nfgcolor={foreground}\n"
                "hidescrollbar=true\nhidemenubar=true\nhideclosebutton=true\n"
                "cursorblinks=false\ndisablef10=true\ndisablealt=true\n"
                "disableconfirm=true\n")


class Window:
    """One terminal window: its process, its X window, the tty its program reads."""

    def __init__(self, x, terminal, look, command, folder, position):
        self.x, self.folder = x, folder
        home = os.path.join(folder, "home")
        for sub in ("", ".config", ".cache", ".local/share", "run"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "run"), 0o700)
        if terminal == "lxterminal":
            lxterminal_config(home, look)
        env = x.env({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                     "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                     "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                     "XDG_RUNTIME_DIR": os.path.join(home, "run"), "LANG": "C.UTF-8",
                     "PS1": PROMPT, "HISTFILE": "/dev/null", "LIBGL_ALWAYS_SOFTWARE": "1",
                     "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        title = os.path.basename(folder)
        argv = terminal_command(terminal, look, command, title)
        if shutil.which(argv[0]) is None:
            raise AssertionError(f"{argv[0]} is not installed (scripts/setup test installs it)")
        self.log = open(os.path.join(folder, "terminal.log"), "wb")
        self.process = start(argv, env=env, cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=self.log, stderr=self.log)
        self.id = self.find_window(argv[0])
        x.run(["xdotool", "windowmove", self.id, str(position), "0"])
        self.wait(lambda: self.geometry()[0] == position, "the window moved")

    def find_window(self, name):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"{name} ended at its start with status "
                                     f"{self.process.returncode}: {self.log_text()}")
            found = self.x.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)], check=False).stdout.split()
            sized = [(self.geometry(w)[2] * self.geometry(w)[3], w) for w in found]
            sized = [item for item in sized if item[0] > 100 * 100]
            if sized:
                return max(sized)[1]
            time.sleep(0.1)
        raise AssertionError(f"{name} opened no window: {self.log_text()}")

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.folder, "terminal.log"), "rb") as f:
            return f.read()[-2000:].decode("utf-8", "replace")

    def geometry(self, window=None):
        out = self.x.run(["xdotool", "getwindowgeometry", "--shell", window or self.id],
                         check=False).stdout.decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def wait(self, test, what, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if test():
                return
            time.sleep(0.05)
        raise AssertionError(f"{what}: timed out")

    def shot(self):
        result = self.x.run(["import", "-silent", "-window", self.id, "-depth", "8", "ppm:-"],
                            check=False)
        if result.returncode != 0:
            raise AssertionError(f"import failed: {result.stderr.decode(errors='replace')}")
        return Image(result.stdout)

    def settled_shot(self):
        """A screenshot of the window drawn afresh, once two in a row agree. A terminal
        that draws text as it comes may leave a glyph's edge over its neighbour depending
        on the order the cells came in; drawn afresh, a window shows its cells alone."""
        x, y, width, height = self.geometry()
        self.x.run(["xrefresh", "-geometry", f"{width}x{height}+{x}+{y}"])
        shots = [self.shot()]
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.03)
            shots.append(self.shot())
            if shots[-1].pixels == shots[-2].pixels:
                break
        return shots[-1]

    def resize_rows(self, rows, cell_height, tty_path):
        _, _, width, height = self.geometry()
        now = tty_size(tty_path)[0]
        self.x.run(["xdotool", "windowsize", self.id, str(width),
                    str(height + (rows - now) * cell_height)])
        self.wait(lambda: tty_size(tty_path) == (rows, 80),
                  f"the window at 80 x {rows} (it is {tty_size(tty_path)})")

    def focus(self):
        _, _, width, height = self.geometry()
        self.x.run(["xdotool", "mousemove", "--window", self.id, str(width // 2),
                    str(height // 2)])
        self.x.run(["xdotool", "windowfocus", "--sync", self.id], check=False)

    def keys(self, *names):
        self.focus()
        self.x.run(["xdotool", "key", "--clearmodifiers", "--delay", "15", *names])

    def type(self, text):
        self.focus()
        self.x.run(["xdotool", "type", "--clearmodifiers", "--delay", "15", text])

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


def tty_size(path):
    fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        rows, columns, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ,
                                                                  b"\0" * 8))
        return rows, columns
    finally:
        os.close(fd)


def tty_raw(path):
    fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return not termios.tcgetattr(fd)[3] & termios.ICANON
    finally:
        os.close(fd)


def wait_for_file(path, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} never appeared")
        time.sleep(0.05)
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


class Reference:
    """A window of the same terminal that draws the expected cells."""

    def __init__(self, x, terminal, look, folder, truecolor):
        os.makedirs(folder)
        self.folder, self.truecolor = folder, truecolor
        os.mkfifo(os.path.join(folder, "draw"))
        self.window = Window(x, terminal, look,
                             [sys.executable, os.path.abspath(__file__), "--draw", folder],
                             folder, 900)
        self.tty = wait_for_file(os.path.join(folder, "tty"))
        self.requests = open(os.path.join(folder, "draw"), "w", encoding="utf-8")
        self.sequence = 0
        self.cache = {}

    def picture(self, screen):
        rows = len(screen.rows)
        if tty_size(self.tty)[0] != rows:
            self.window.resize_rows(rows, self.cell[1], self.tty)
        frame = frame_bytes(screen, self.truecolor)
        key = hashlib.sha1(frame).hexdigest()
        if key not in self.cache:
            self.sequence += 1
            path = os.path.join(self.folder, f"frame{self.sequence}")
            with open(path, "wb") as f:
                f.write(frame)
            self.requests.write(f"{self.sequence} {path}\n")
            self.requests.flush()
            ack = os.path.join(self.folder, "ack")
            self.window.wait(lambda: os.path.exists(ack) and
                             open(ack, encoding="utf-8").read() == str(self.sequence),
                             "the reference drawn")
            self.cache[key] = self.window.settled_shot()
        return self.cache[key]

    def calibrate(self):
        """Where the cells are: the pixels that change with the colour of two cells inside
        the screen (a terminal may paint its border in the colours of the cells beside it)."""
        self.cell = (1, 1)
        plain = solid_screen(25, 1)
        marked = solid_screen(25, 1)
        for r, c in ((1, 1), (23, 78)):
            marked.rows[r][c] = Cell(" ", 7, 4, False)
        count, box = difference(self.picture(plain), self.picture(marked))
        if box is None:
            raise AssertionError("the reference window did not draw its cells")
        width, height = box[2] - box[0] + 1, box[3] - box[1] + 1
        if width % 78 or height % 23:
            raise AssertionError(f"cells 2 to 79 of rows 2 to 24 of the reference are {width} "
                                 f"x {height} pixels, not whole cells")
        self.cell = (width // 78, height // 23)
        self.origin = (box[0] - self.cell[0], box[1] - self.cell[1])

    def cell_box(self, row, column):
        x0 = self.origin[0] + column * self.cell[0]
        y0 = self.origin[1] + row * self.cell[1]
        return (x0, y0, x0 + self.cell[0], y0 + self.cell[1])

    def close(self):
        try:
            self.requests.close()
        except OSError:
            pass
        self.window.close()


# ---------------------------------------------------------------------------------------
# One terminal in one look: the states, compared.

class Session:
    def __init__(self, x, terminal, look, program, screens, work, shots, results):
        self.x, self.terminal, self.look = x, terminal, look
        self.program, self.screens, self.results = program, screens, results
        self.folder = os.path.join(work, f"{terminal}-{look}")
        self.shots = os.path.join(shots, f"{terminal}-{look}")
        os.makedirs(self.folder)
        os.makedirs(self.shots)
        self.window = self.reference = None

    def result(self, check, passed, detail=""):
        self.results[(self.terminal, self.look, check)] = (passed, detail)
        if not passed:
            print(f"{self.terminal} {self.look} {check}: {detail}", file=sys.stderr)

    def masks(self, screen):
        masks = []
        for r, row in enumerate(screen.rows):
            for c, cell in enumerate(row):
                if cell.blink and cell.glyph != " ":
                    masks.append(self.reference.cell_box(r, c))
        if screen.cursor is not None:
            masks.append(self.reference.cell_box(*screen.cursor))
        return masks

    def compare(self, check, screen, cursor_check=None):
        """Waits until the window shows screen; on a time-out the pictures are kept."""
        want = self.reference.picture(screen)
        masks = self.masks(screen)
        deadline = time.monotonic() + STATE_TIMEOUT
        while True:
            got = self.window.settled_shot()
            count, box = difference(got, want, masks)
            if count <= TOLERANCE:
                break
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        name = check.replace(" ", "-").replace(":", "")
        got.save(os.path.join(self.shots, f"{name}.png"))
        if count <= TOLERANCE:
            self.result(check, True)
        else:
            folder = os.path.join(self.shots, f"{name}-mismatch")
            os.makedirs(folder, exist_ok=True)
            got.save(os.path.join(folder, "program.png"))
            want.save(os.path.join(folder, "reference.png"))
            subprocess.run(["compare", os.path.join(folder, "program.png"),
                            os.path.join(folder, "reference.png"),
                            os.path.join(folder, "diff.png")], capture_output=True)
            self.result(check, False, self.describe(count, box, got, want, folder))
        if cursor_check:
            self.check_cursor(cursor_check, screen, want, count <= TOLERANCE)

    def describe(self, count, box, got, want, folder):
        if box is None:
            return (f"the window is {got.width} x {got.height} pixels, the reference "
                    f"{want.width} x {want.height}; pictures in {folder}")
        (ox, oy), (cw, ch) = self.reference.origin, self.reference.cell
        rows = (max(0, (box[1] - oy) // ch) + 1, (box[3] - oy) // ch + 1)
        columns = (max(0, (box[0] - ox) // cw) + 1, (box[2] - ox) // cw + 1)
        return (f"{count} pixels differ, rows {rows[0]}-{rows[1]}, columns "
                f"{columns[0]}-{columns[1]} (pixels {box[0]},{box[1]} to {box[2]},{box[3]}); "
                f"pictures in {folder}")

    def check_cursor(self, check, screen, want, state_matched):
        if not state_matched:
            self.result(check, False, "the screen itself did not match")
            return
        if screen.cursor is None:
            self.result(check, False, "the program shows no cursor here in libvterm")
            return
        box = self.reference.cell_box(*screen.cursor)
        everything_else = [(0, 0, want.width, box[1]), (0, box[3], want.width, want.height),
                           (0, box[1], box[0], box[3]), (box[2], box[1], want.width, box[3])]
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline:
            got = self.window.shot()
            count, _ = difference(got, want, everything_else)
            if count > 0:
                self.result(check, True)
                return
            time.sleep(0.1)
        self.result(check, False, f"the cursor's cell (row {screen.cursor[0] + 1}, column "
                                  f"{screen.cursor[1] + 1}) looks as with no cursor")

    def run(self):
        try:
            self.start()
            self.states()
        finally:
            for w in (self.window, self.reference):
                if w is not None:
                    w.close()

    def start(self):
        self.window = Window(self.x, self.terminal, self.look,
                             ["bash", "--norc", "--noprofile", "-i"], self.folder, 0)
        self.wrapper = write_wrapper(self.folder, self.program)
        self.window.type(self.wrapper)
        self.window.keys("Return")
        self.pid = int(wait_for_file(os.path.join(self.folder, "pid")))
        self.tty = wait_for_file(os.path.join(self.folder, "tty"))
        with open(os.path.join(self.folder, "env"), encoding="utf-8") as f:
            env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        truecolor = env.get("COLORTERM", "").lower() in ("truecolor", "24bit")
        self.reference = Reference(self.x, self.terminal, self.look,
                                   os.path.join(self.folder, "reference"), truecolor)
        self.reference.calibrate()
        size = tty_size(self.tty)
        if size != (25, 80):
            raise AssertionError(f"the window is {size[1]} x {size[0]}, not 80 x 25")
        self.window.wait(lambda: tty_raw(self.tty), "the program's raw mode")

    def states(self):
        s = self.screens
        w = self.window
        self.compare("title", s["title"])
        w.keys("space", "K", "p")
        self.compare("answer", s["answer"], "cursor: answer")
        w.resize_rows(24, self.reference.cell[1], self.tty)
        self.compare("80x24", s["answer"].view(0, 24))
        w.keys("ctrl+t")
        self.compare("label line", s["label line"].view(1, 24))
        w.keys("ctrl+t")
        self.compare("label off", s["answer"].view(0, 24))
        w.resize_rows(25, self.reference.cell[1], self.tty)
        self.compare("resized", s["answer"])
        os.kill(self.pid, signal.SIGTSTP)
        w.wait(lambda: process_state(self.pid) == "T", "the program stopped")
        w.type("fg")
        w.keys("Return")
        self.compare("after fg", s["answer"])
        w.keys("Escape")
        self.compare("erased", s["erased"])
        w.keys("a", "b", "c", "Home", "Delete", "End", "x", "KP_Left", "Insert", "y",
               "alt+BackSpace", "KP_Home", "Q", "KP_End", "KP_Enter")
        self.compare("keys edited", s["keys edited"])
        w.type(REFUSED)
        w.keys("Return")
        self.compare("refusal", s["refusal"])
        for answer in HORSE_REST:
            w.type(answer)
            w.keys("Return")
        self.compare("rating", s["rating"], "cursor: rating")
        w.keys("n", "Return")
        wait_for_exit(self.folder, 20.0)
        name = saved_name(self.folder)
        self.result("saved name", name == EDITED_NAME,
                    f"the card's name is {name!r}, not {EDITED_NAME!r}")


def expected_failure(terminal, look, check):
    return any((t == terminal and lk in (look, "*") and c in (check, "*"))
               for (t, lk, c) in EXPECTED_FAILURES)


def run_terminal(terminal, first_display, program, screens, work, shots, results, log):
    x = XServer(first_display, log)
    if x.process is None:
        results[(terminal, "*", "X")] = (False, "no X server")
        return
    try:
        for look in LOOKS[terminal]:
            session = Session(x, terminal, look, program, screens, work, shots, results)
            try:
                session.run()
            except Exception as error:  # noqa: BLE001 - every problem becomes a result
                session.result("run", False, f"{type(error).__name__}: {error}")
    finally:
        x.close()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--draw":
        draw_loop(sys.argv[2])
        return
    if len(sys.argv) != 2:
        fail("usage: real_terminals.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    if shutil.which("Xvfb") is None:
        print("real_terminals: no Xvfb, skipped")
        sys.exit(77)
    for tool in ("xdotool", "import", "convert", "compare", "xrefresh"):
        if shutil.which(tool) is None:
            fail(f"{tool} is not installed (scripts/setup test installs it)")
    work = tempfile.mkdtemp(prefix="veskamorlin-real-")
    shots = os.path.join(os.getcwd(), "real_terminals-shots")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    started = time.monotonic()

    def stopped(number, _frame):
        end_started()
        # The sessions' threads may still be writing into it as it goes.
        for _ in range(5):
            shutil.rmtree(work, ignore_errors=True)
            if not os.path.exists(work):
                break
            time.sleep(0.1)
        os._exit(128 + number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stopped)
    try:
        probe = XServer(81, subprocess.DEVNULL)
        if probe.process is None:
            print("real_terminals: Xvfb does not start, skipped")
            sys.exit(77)
        probe.close()
        try:
            screens, headless_name = expected_screens(program, work)
        except AssertionError as error:
            fail(f"the program's own screens: {error}")
        if headless_name != EDITED_NAME:
            fail(f"in libvterm the keys edit the name to {headless_name!r}, "
                 f"not {EDITED_NAME!r}")
        results = {}
        threads = []
        with open(os.path.join(work, "xvfb.log"), "wb") as log:
            for index, terminal in enumerate(TERMINALS):
                thread = threading.Thread(target=run_terminal, daemon=True, args=(
                    terminal, 81 + index * 2, program, screens, work, shots, results, log))
                thread.start()
                threads.append(thread)
            for thread in threads:
                thread.join()
    finally:
        end_started()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(report(results, shots, time.monotonic() - started))


def report(results, shots, seconds):
    failed, unexpected_passes = [], []
    columns = CHECKS + ["run"]
    print(f"{'':17}|" + "|".join(f"{c[:10]:^10}" for c in columns))
    for terminal in TERMINALS:
        for look in ("dark", "light"):
            cells = []
            for check in columns:
                if look not in LOOKS[terminal]:
                    cells.append("SKIP")
                    continue
                if (terminal, look, check) not in results:
                    cells.append("SKIP" if check != "run" else "ok")
                    continue
                passed, detail = results[(terminal, look, check)]
                expected = expected_failure(terminal, look, check)
                if passed:
                    cells.append("XPASS" if expected else "PASS")
                    if expected:
                        unexpected_passes.append(f"{terminal} {look} {check}")
                else:
                    cells.append("XFAIL" if expected else "FAIL")
                    if not expected:
                        failed.append(f"{terminal} {look} {check}: {detail}")
            print(f"{terminal + ' ' + look:17}|" + "|".join(f"{c:^10}" for c in cells))
    for (terminal, look, check), (passed, detail) in sorted(results.items()):
        if look == "*":
            failed.append(f"{terminal}: {detail}")
    print(f"({seconds:.0f} s; the screenshots are in {shots})")
    for line in unexpected_passes:
        print(f"XPASS {line}: it may come off EXPECTED_FAILURES")
    for line in failed:
        print("FAIL " + line, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    main()
