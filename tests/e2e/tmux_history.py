#!/usr/bin/env python3
"""The program in a tmux pane, started from an interactive shell that printed 30 lines:
whatever happens during the run (the label line at 80 x 24, a resize, Ctrl+Z and fg), the
pane's history after the normal end holds the user's lines, the command and the next
prompt and no row of the program; after the break it holds the screen's rows down to the
report once, in the PC's colours, between the command and the prompt.

Usage: tmux_history.py PROGRAM. Skips (exit 77) where tmux is not installed."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROMPT = "$ "
SHELL_LINES = [f"shell line {i}" for i in range(1, 31)]
HORSE_A = ["A", "25", "88", "y", "114", "118", "y", "2", "8", "n", "y", "n", "n"]
# Rows that only the program draws.
PROGRAM_MARKS = ["V E S K A", "\u2550", "\u2591", "Handicapping", "Press any key",
                 "Name of Horse", "Rating", "Do you wish", "Hit any key"]


class Pane:
    def __init__(self, rows):
        self.socket = tempfile.mktemp(prefix="veskamorlin-tmux-")
        self.tmux(["-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", str(rows),
                   "env", "-i", "PATH=" + os.environ.get("PATH", "/usr/bin:/bin"),
                   "TERM=xterm-256color", "HOME=/tmp", f"PS1={PROMPT}", "LANG=C.UTF-8",
                   "bash", "--norc", "--noprofile", "-i"])
        # The pane keeps its size whatever client attaches (none does).
        self.tmux(["set-option", "-g", "window-size", "manual"])
        self.tmux(["set-option", "-g", "history-limit", "1000"])

    def tmux(self, arguments, check=True):
        return subprocess.run(["tmux", "-S", self.socket] + arguments, check=check,
                              capture_output=True, text=True).stdout

    def close(self):
        self.tmux(["kill-server"], check=False)
        if os.path.exists(self.socket):
            os.unlink(self.socket)

    def keys(self, *keys, literal=False):
        self.tmux(["send-keys"] + (["-l"] if literal else []) + list(keys))

    def line(self, text):
        self.keys(text, literal=True)
        self.keys("Enter")

    def screen(self):
        return self.tmux(["capture-pane", "-p"]).split("\n")

    def history(self, escapes=False):
        """The rows above the visible screen, oldest first."""
        return self.tmux(["capture-pane", "-p"] + (["-e"] if escapes else []) +
                         ["-S", "-", "-E", "-1"]).split("\n")[:-1]

    def everything(self):
        return self.tmux(["capture-pane", "-p", "-S", "-", "-E", "-"]).rstrip("\n").split("\n")

    def wait_for(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in row for row in self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError(f"'{text}' never showed; the pane:\n" + "\n".join(self.screen()))

    def resize(self, rows, columns):
        self.tmux(["resize-window", "-x", str(columns), "-y", str(rows)])


def start_run(pane, program):
    pane.line('i=1; while [ $i -le 30 ]; do echo "shell line $i"; i=$((i+1)); done')
    pane.wait_for("shell line 30")
    pane.line(program)
    pane.wait_for("Press any key when you are ready to continue...")
    pane.keys("Space")
    pane.wait_for("Name of Horse?")


def finish_horse(pane):
    for answer in HORSE_A:
        pane.line(answer)
    pane.wait_for("Do you wish to handicap another horse")
    pane.line("n")
    pane.wait_for_prompt_after_run()


def wait_for_prompt_after_run(pane, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rows = [row for row in pane.everything() if row.strip()]
        running = pane.tmux(["display-message", "-p", "#{pane_current_command}"]).strip()
        if rows and rows[-1] == PROMPT.rstrip() and running == "bash":
            return
        time.sleep(0.05)
    raise AssertionError("no prompt after the run; the pane:\n" + "\n".join(pane.screen()))


Pane.wait_for_prompt_after_run = wait_for_prompt_after_run


def expect_users_lines_only(pane, program, what, shell_meanwhile=()):
    rows = [row.rstrip() for row in pane.everything()]
    while rows and not rows[-1]:
        rows.pop()
    command = rows.index(PROMPT + program)
    want = SHELL_LINES + [PROMPT + program] + list(shell_meanwhile) + [PROMPT.rstrip()]
    # The shell's own messages are padded with runs of blanks.
    got = [" ".join(row.split()) for row in rows[command - 30:]]
    want = [" ".join(row.split()) for row in want]
    if got != want:
        raise AssertionError(f"{what}: the pane holds\n" + "\n".join(rows) +
                             f"\nwhere the run's rows should be\n{want[30:]!r}")
    for row in pane.history():
        for mark in PROGRAM_MARKS:
            if mark in row:
                raise AssertionError(f"{what}: in the history: |{row}|")


def normal_end(program, rows, meanwhile, what, shell_meanwhile=()):
    pane = Pane(rows)
    try:
        start_run(pane, program)
        meanwhile(pane)
        finish_horse(pane)
        expect_users_lines_only(pane, program, what,
                                [line.format(program=program) for line in shell_meanwhile])
    finally:
        pane.close()


def label_line(pane):
    pane.keys("C-t")
    pane.wait_for("1       2       3")
    pane.keys("C-t")
    deadline = time.monotonic() + 10
    while any("1       2       3" in row for row in pane.screen()):
        if time.monotonic() > deadline:
            raise AssertionError("the label line stayed")
        time.sleep(0.05)
    pane.wait_for("Name of Horse?")


def resize(pane):
    pane.resize(14, 60)
    pane.wait_for("VESKAMORLIN needs a window")
    pane.resize(25, 80)
    pane.wait_for("Name of Horse?")


def suspend(pane):
    # In raw mode Ctrl+Z is a key of the PC's; the stop comes from outside, as from a
    # job-control command.
    program = pane.tmux(["display-message", "-p", "#{pane_pid}"]).strip()
    children = subprocess.run(["pgrep", "-P", program], capture_output=True, text=True).stdout
    os.kill(int(children.split()[0]), signal.SIGTSTP)
    pane.wait_for("Stopped")
    pane.line("fg")
    pane.wait_for("Name of Horse?")


def break_stop(program):
    pane = Pane(25)
    try:
        start_run(pane, program)
        pane.keys("ab", literal=True)
        pane.keys("C-c")
        pane.wait_for("Hit any key to return to system")
        # Keys typed during the short delay before the wait are thrown away: press until
        # the shell is back.
        deadline = time.monotonic() + 20
        while pane.tmux(["display-message", "-p", "#{pane_current_command}"]).strip() != "bash":
            if time.monotonic() > deadline:
                raise AssertionError("the final key did not end the run")
            pane.keys("Space")
            time.sleep(0.3)
        pane.wait_for_prompt_after_run()
        rows = [row.rstrip() for row in pane.everything()]
        while rows and not rows[-1]:
            rows.pop()
        command = rows.index(PROMPT + program)
        if rows[command - 30:command] != SHELL_LINES:
            raise AssertionError("the user's lines are not all there:\n" + "\n".join(rows))
        carried = rows[command + 1:-1]
        want_starts = ["\u2554\u2550", "\u2551\u2591", "\u255a\u2550", "",
                       " " * 24 + "Name of Horse? ab*Break*", "Hit any key to return to system"]
        if len(carried) != len(want_starts) or not all(
                row.startswith(start) and (start or not row) for row, start in
                zip(carried, want_starts)):
            raise AssertionError("after the command:\n" + "\n".join(rows[command:]))
        if rows[-1] != PROMPT.rstrip():
            raise AssertionError("no prompt last:\n" + "\n".join(rows[command:]))
        # Each once in the whole pane.
        for mark in ["Name of Horse? ab*Break*", "Hit any key to return to system"]:
            if sum(mark in row for row in rows) != 1:
                raise AssertionError(f"'{mark}' not once:\n" + "\n".join(rows))
        # In the PC's colours: light cyan (96) on black (40) from the frame's first row
        # down to the report, with nothing back to the terminal's own colours before the
        # last carried row (capture-pane writes a colour only where it changes); the prompt
        # in the terminal's own.
        coloured = pane.tmux(["capture-pane", "-p", "-e", "-S", "-", "-E", "-"]).split("\n")
        first = next(i for i, row in enumerate(coloured) if "\u2554" in row)
        last = next(i for i, row in enumerate(coloured) if "Hit any key" in row)
        if not coloured[first].startswith("\x1b[96m\x1b[40m"):
            raise AssertionError(f"the frame without its colours: {coloured[first][:40]!r}")
        for row in coloured[first:last + 1]:
            if any(reset in row for reset in ("\x1b[0m", "\x1b[39m", "\x1b[49m")):
                raise AssertionError(f"a carried row in the terminal's colours: {row!r}")
        prompt_row = [row for row in coloured if row.strip()][-1]
        if not prompt_row.startswith("\x1b[39m\x1b[49m") or not prompt_row.endswith("$"):
            raise AssertionError(f"the prompt not in the terminal's colours: {prompt_row!r}")
    finally:
        pane.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed", file=sys.stderr)
        return 77
    program = os.path.abspath(sys.argv[1])
    checks = [
        ("the normal end", lambda: normal_end(program, 25, lambda pane: None, "the normal end")),
        ("the label line at 80 x 24",
         lambda: normal_end(program, 24, label_line, "the label line at 80 x 24")),
        ("a resize to 60 x 14 and back", lambda: normal_end(program, 25, resize, "a resize")),
        ("a stop and fg",
         lambda: normal_end(program, 25, suspend, "a stop and fg",
                            # bash starts its job report with a line end of its own.
                            ["", "[1]+  Stopped                 {program}", PROMPT + "fg",
                             "{program}"])),
        ("the break", lambda: break_stop(program)),
    ]
    failed = 0
    for name, check in checks:
        try:
            check()
            print(f"ok: {name}")
        except AssertionError as error:
            failed += 1
            print(f"FAILED: {name}: {error}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
