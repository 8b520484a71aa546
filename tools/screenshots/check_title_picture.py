#!/usr/bin/env python3
"""Takes the title screen with veskamorlin_screens and reads the picture back into cells.

usage: check_title_picture.py TOOL

The picture is read as a viewer would place it: every <text> and <rect> on the 80 x 25
grid that the picture's own size gives, every character of a <text> in the next cell
along. The title row and the box corners are then checked cell by cell, so a picture
whose rows, columns, colours or blinking have drifted fails. Each such drift is also
made on purpose to the picture, and the reading has to refuse it.
"""

import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

ROWS, COLUMNS = 25, 80
SVG = "{http://www.w3.org/2000/svg}"
BLACK, CYAN, LIGHT_RED = "#000000", "#55FFFF", "#FF5555"
TITLE_ROW, TITLE_FIRST, TITLE_CELLS = 5, 24, 30
CORNERS = {(3, 23): "╔", (3, 54): "╗", (7, 23): "╚", (7, 54): "╝"}
# About twice a second, on and off: each half between 0.4 s and 0.7 s.
BLINK_HALF_RANGE = (0.4, 0.7)


class Refused(Exception):
    pass


class Cell:
    def __init__(self):
        self.character = " "
        self.fill = None  # no text drawn here
        self.blink = False
        self.background = None

    def __repr__(self):
        return f"{self.character!r} {self.fill} on {self.background}{' blink' if self.blink else ''}"


def number(element, name, default=None):
    value = element.get(name)
    if value is None and default is not None:
        return default
    if value is None or not re.fullmatch(r"-?\d+(\.\d+)?", value):
        raise Refused(f"<{element.tag[len(SVG):]}> has {name}={value!r}")
    return float(value)


def on_grid(value, step, limit, what):
    """The grid index of a coordinate that has to be a whole number of cells in."""
    index, rest = divmod(value, step)
    if rest != 0 or not 0 <= index < limit:
        raise Refused(f"{what} {value} is not on the grid of {limit} cells of {step}")
    return int(index)


def blinking_classes(root):
    """The classes whose CSS rule animates them with keyframes that hide them half the time."""
    css = "".join(style.text or "" for style in root.iter(SVG + "style"))
    hiding = set()
    for name, body in re.findall(r"@keyframes\s+([\w-]+)\s*\{((?:[^{}]*\{[^{}]*\})*)[^{}]*\}", css):
        if re.search(r"opacity\s*:\s*0\b|visibility\s*:\s*hidden", body):
            hiding.add(name)
    classes = set()
    for selector, body in re.findall(r"\.([\w-]+)\s*\{([^{}]*)\}", css):
        animation = re.search(r"animation\s*:\s*([\w-]+)\s+(\d+(?:\.\d+)?)(ms|s)\b", body)
        if not animation or animation.group(1) not in hiding:
            continue
        period = float(animation.group(2)) / (1000 if animation.group(3) == "ms" else 1)
        if BLINK_HALF_RANGE[0] <= period / 2 <= BLINK_HALF_RANGE[1]:
            classes.add(selector)
    return classes


def read_cells(svg_text):
    """The picture as 25 rows of 80 cells; Refused where it does not fit the grid."""
    try:
        root = ET.fromstring(svg_text)
    except ET.ParseError as error:
        raise Refused(f"not well-formed XML: {error}")
    if root.tag != SVG + "svg":
        raise Refused(f"the root is {root.tag}")
    width, height = number(root, "width"), number(root, "height")
    if width % COLUMNS or height % ROWS:
        raise Refused(f"{width} x {height} is not a grid of {COLUMNS} x {ROWS} cells")
    cell_width, cell_height = width / COLUMNS, height / ROWS
    blinking = blinking_classes(root)
    cells = [[Cell() for _ in range(COLUMNS)] for _ in range(ROWS)]

    for rect in root.iter(SVG + "rect"):
        x, y = number(rect, "x", 0), number(rect, "y", 0)
        w, h = number(rect, "width"), number(rect, "height")
        if not (0 <= x and x + w <= width and 0 <= y and y + h <= height):
            raise Refused(f"a rectangle reaches off the screen: {rect.attrib}")
        if "cursor" in (rect.get("class") or "").split():
            continue
        first_column = on_grid(x, cell_width, COLUMNS, "rectangle x")
        first_row = on_grid(y, cell_height, ROWS, "rectangle y")
        for row in range(first_row, first_row + int(h // cell_height)):
            for column in range(first_column, first_column + int(w // cell_width)):
                cells[row][column].background = rect.get("fill")

    for text in root.iter(SVG + "text"):
        column = on_grid(number(text, "x"), cell_width, COLUMNS, "text x")
        y = number(text, "y")
        row = int(y // cell_height)
        # The baseline lies in the lower half of its row; anywhere else the text is shifted.
        if not (0 <= row < ROWS and y - row * cell_height >= cell_height / 2):
            raise Refused(f"text baseline {y} is not in the lower half of a row")
        content = text.text or ""
        if len(list(text)):
            raise Refused("a <text> holds elements of its own")
        if text.get("textLength") and number(text, "textLength") != len(content) * cell_width:
            raise Refused(f"text {content!r} is stretched to {text.get('textLength')}")
        if column + len(content) > COLUMNS:
            raise Refused(f"text {content!r} runs past column {COLUMNS}")
        blink = bool(set((text.get("class") or "").split()) & blinking)
        for offset, character in enumerate(content):
            cell = cells[row][column + offset]
            if cell.fill is not None:
                raise Refused(f"row {row + 1} column {column + offset + 1} is drawn twice")
            cell.character, cell.fill, cell.blink = character, text.get("fill"), blink
    return cells


def title_faults(cells):
    """What is wrong with the title screen read back; empty when it is right."""
    faults = []
    title = cells[TITLE_ROW - 1]
    inside = list(range(TITLE_FIRST, TITLE_FIRST + TITLE_CELLS))
    # What can be seen blinking: a blank's colour and blink do not show, so only the
    # letters of the title count, and the blanks around them only by their background.
    blinking = [c for c, cell in enumerate(title, 1) if cell.blink and cell.character != " "]
    # "    V E S K A M O R L I N     ": the eleven letters in every other column from the
    # fifth cell of the inside.
    letters = [TITLE_FIRST + 4 + 2 * k for k in range(11)]
    if blinking != letters:
        faults.append(f"blinking letters on row {TITLE_ROW}: columns {blinking}, not {letters}")
    for column in inside:
        cell = title[column - 1]
        if cell.background != BLACK or (cell.character != " " and cell.fill != LIGHT_RED):
            faults.append(f"row {TITLE_ROW} column {column} is {cell}, not light red on black")
    words = "".join(title[c - 1].character for c in inside).strip()
    if words != "V E S K A M O R L I N":
        faults.append(f"the title reads {words!r}")
    for (row, column), corner in CORNERS.items():
        cell = cells[row - 1][column - 1]
        if (cell.character, cell.fill, cell.background) != (corner, CYAN, BLACK):
            faults.append(f"row {row} column {column} is {cell}, not {corner} in cyan on black")
    return faults


def faults_of(svg_text):
    try:
        return title_faults(read_cells(svg_text))
    except Refused as refusal:
        return [f"refused: {refusal}"]


def cell_size(svg):
    root = ET.fromstring(svg)
    return number(root, "width") / COLUMNS, number(root, "height") / ROWS


def move_texts(svg, dx, dy, only=None):
    """The picture with its <text> elements (or the one that matches `only`) moved."""
    def moved(match):
        if only and only not in match.group(0):
            return match.group(0)
        tag = re.sub(r' x="(\d+)"', lambda m: f' x="{int(m.group(1)) + dx(int(m.group(1)))}"',
                     match.group(0))
        return re.sub(r' y="(\d+)"', lambda m: f' y="{int(m.group(1)) + dy(int(m.group(1)))}"', tag)
    return re.sub(r"<text [^>]*>", moved, svg)


def one_row_lower(svg):
    height = cell_size(svg)[1]
    return move_texts(svg, lambda x: 0, lambda y: int(height))


def baselines_on_the_top_edge(svg):
    height = cell_size(svg)[1]
    return move_texts(svg, lambda x: 0, lambda y: -int(y % height))


def title_one_column_right(svg):
    width = cell_size(svg)[0]
    return move_texts(svg, lambda x: int(width), lambda y: 0, only='class="blink"')


def texts_between_columns(svg):
    width = cell_size(svg)[0]
    return move_texts(svg, lambda x: int(width) // 3, lambda y: 0)


# Each change is a drift of the format that the reading has to notice.
DRIFTS = [
    ("blink dropped", lambda svg: svg.replace(' class="blink"', "")),
    ("animation dropped", lambda svg: re.sub(r"animation:[^;}]*", "", svg)),
    ("keyframes that never hide", lambda svg: svg.replace("opacity:0", "opacity:1")),
    ("every row one lower", one_row_lower),
    ("baselines on the rows' top edges", baselines_on_the_top_edge),
    ("title one column right", title_one_column_right),
    ("text between columns", texts_between_columns),
    ("blanks trimmed from a run", lambda svg: svg.replace("V E S K", "VESK")),
    ("dark red for light red", lambda svg: svg.replace(LIGHT_RED, "#AA0000")),
    ("broken markup", lambda svg: svg.replace("</svg>", "")),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([tool, folder, "title"], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            sys.exit(f"{tool} ended with {run.returncode}:\n{run.stdout}{run.stderr}")
        written = sorted(p.name for p in Path(folder).iterdir())
        if written != ["title.svg"]:
            sys.exit(f"asked for the title only, the tool wrote {written}")
        svg = (Path(folder) / "title.svg").read_text(encoding="utf-8")

    failed = False
    for fault in faults_of(svg):
        print(f"title.svg: {fault}")
        failed = True
    for name, drift in DRIFTS:
        drifted = drift(svg)
        if drifted == svg:
            print(f"drift {name!r} changes nothing: the picture's format is not what it was")
            failed = True
        elif not faults_of(drifted):
            print(f"drift {name!r} passes the reading unnoticed")
            failed = True
    if failed:
        print(svg)
        sys.exit(1)
    print(f"title.svg: {len(svg.encode())} bytes, read back into {ROWS} x {COLUMNS} cells")


if __name__ == "__main__":
    main()
