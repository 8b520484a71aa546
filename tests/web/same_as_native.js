// The page's program and the native one, typed the same keys one at a time: at every
// wait both screens hold the same cells (characters, colours, the cursor's place).
// The native program runs on a pseudo-terminal (python's pty as the go-between) with the
// capabilities the page has: 24-bit colour, its own blink (TERM_PROGRAM=iTerm.app), the
// terminal's own cursor (XTERM_VERSION). Both
// screens are xterm.js's headless terminal.
//
//   node same_as_native.js PROGRAM PROGRAM_JS NODE_MODULES
"use strict";
const path = require("path");
const { spawn } = require("child_process");
const [program, programJs, nodeModules] = process.argv.slice(2);
const { Terminal } = require(path.resolve(nodeModules, "@xterm/headless"));

const options = { cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 };
const webTerm = new Terminal(options);
const nativeTerm = new Terminal(options);

// The page's program, in this process.
const typed = [];
// When each screen last received bytes: a screen is compared once both have been quiet.
const lastWrite = { web: 0, native: 0 };
globalThis.veskamorlinPage = {
  write: (bytes) => {
    lastWrite.web = Date.now();
    webTerm.write(bytes);
  },
  takeTyped: (room) => typed.splice(0, room),
};
require(path.resolve(programJs));
function typeWeb(text) {
  for (const b of Buffer.from(text, "latin1")) typed.push(b);
  if (globalThis.veskamorlinPage.onTyped) globalThis.veskamorlinPage.onTyped();
}

// The native program on a pseudo-terminal of 25 x 80; the terminal's answers go back.
const relay = [
  "import fcntl, os, pty, struct, sys, termios",
  "pid, fd = pty.fork()",
  "if pid == 0:",
  "    os.execv(sys.argv[1], sys.argv[1:])",
  "fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))",
  "import selectors",
  "sel = selectors.DefaultSelector()",
  "sel.register(fd, selectors.EVENT_READ)",
  "sel.register(0, selectors.EVENT_READ)",
  "def ended():",
  "    _, status = os.waitpid(pid, 0)",
  "    how = ('signal %d' % os.WTERMSIG(status)) if os.WIFSIGNALED(status) else ('status %d' % os.WEXITSTATUS(status))",
  "    sys.stderr.write('the native program ended (' + how + ')\\n')",
  "    sys.exit(0)",
  "while True:",
  "    for key, _ in sel.select():",
  "        try:",
  "            data = os.read(key.fd, 65536)",
  "        except OSError:",
  "            ended()",
  "        if not data:",
  "            ended()",
  "        os.write(1 if key.fd == fd else fd, data)",
].join("\n");
// Named as xterm, as the page's terminal is one, so that the cursor is the terminal's own
// in both; nothing of the test's own terminal lends the program another name.
const nativeEnvironment = Object.assign({}, process.env, {
  TERM: "xterm-256color", COLORTERM: "truecolor", TERM_PROGRAM: "iTerm.app", NO_COLOR: "",
  XTERM_VERSION: "XTerm(379)",
});
for (const name of ["VTE_VERSION", "KITTY_WINDOW_ID", "TMUX", "STY"]) delete nativeEnvironment[name];
const native = spawn("python3", ["-c", relay, program], {
  env: nativeEnvironment,
  stdio: ["pipe", "pipe", "inherit"],
});
native.stdout.on("data", (data) => {
  lastWrite.native = Date.now();
  nativeTerm.write(data);
});
nativeTerm.onData((answer) => native.stdin.write(answer));
function typeNative(text) { native.stdin.write(Buffer.from(text, "latin1")); }

function cells(term) {
  const rows = [];
  const buffer = term.buffer.active;
  for (let y = 0; y < 25; ++y) {
    const line = buffer.getLine(y);
    let row = "";
    for (let x = 0; x < 80; ++x) {
      // What a person sees: a blank's foreground cannot be seen, only its background.
      const cell = line.getCell(x);
      const chars = cell.getChars() || " ";
      const blank = chars === " " || chars === "\u00a0";
      row += chars + "\u0001" + (blank ? "" : cell.getFgColor() + (cell.isBold() ? "b" : "")) +
             "," + cell.getBgColor() + "\u0002";
    }
    rows.push(row);
  }
  return { rows, cursor: [buffer.cursorX, buffer.cursorY] };
}

function text(term) {
  const lines = [];
  for (let y = 0; y < 25; ++y) lines.push(term.buffer.active.getLine(y).translateToString(true));
  return lines.join("\n");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Both screens alike, as soon as they are (a rating's pauses take three seconds each).
async function sameScreens(where) {
  const end = Date.now() + 15000;
  // Both programs have taken the key and drawn what it brings: 150 ms without a byte.
  while (Date.now() - Math.max(lastWrite.web, lastWrite.native) < 150) await sleep(10);
  for (;;) {
    const a = cells(webTerm);
    const b = cells(nativeTerm);
    const same = a.rows.every((row, i) => row === b.rows[i]) &&
                 a.cursor[0] === b.cursor[0] && a.cursor[1] === b.cursor[1];
    if (same) return true;
    if (Date.now() > end) {
      console.log("FAIL " + where + "\n--- the page:\n" + text(webTerm) + "\n--- native:\n" +
                  text(nativeTerm));
      const row = a.rows.findIndex((r, i) => r !== b.rows[i]);
      if (row >= 0) {
        const ca = a.rows[row].split("\u0002");
        const cb = b.rows[row].split("\u0002");
        const column = ca.findIndex((c, i) => c !== cb[i]);
        console.log("first difference: row " + (row + 1) + ", column " + (column + 1) + ": " +
                    JSON.stringify(ca[column]) + " on the page, " + JSON.stringify(cb[column]) +
                    " native");
      }
      else console.log("cursor " + a.cursor + " against " + b.cursor);
      return false;
    }
    await sleep(25);
  }
}

async function main() {
  // Past the title (whose blink the two programs time apart) the screens must agree at
  // every answer.
  await sleep(1500);
  let ok = true;
  const horses = {
    A: ["A", "25", "88", "y", "114", "118", "y", "2", "8", "n", "y", "n", "n", "y"],
    C: ["C", "22.5", "85", "n", "n", "n", "112", "117", "y", "6", "9", "n", "n", "y", "y", "y",
        "45"],
  };
  typeWeb(" ");
  typeNative(" ");
  ok = (await sameScreens("the frame")) && ok;
  // Key by key: every echo, every Enter's next question, the ratings after their pauses.
  let keys = 0;
  for (const [name, answers] of Object.entries(horses)) {
    for (const answer of answers) {
      for (const key of answer + "\r") {
        typeWeb(key);
        typeNative(key);
        ++keys;
        ok = (await sameScreens("horse " + name + ", " + JSON.stringify(answer) + " up to " +
                                JSON.stringify(key))) && ok;
        if (!ok) break;
      }
      if (!ok) break;
    }
    if (!ok) break;
  }
  console.log(keys + " keys compared");
  // The rating itself, once its pause is over, and the screens alike again.
  const rated = (term) => /Rating for C: +-?[0-9.]+/.test(text(term));
  for (const end = Date.now() + 10000; ok && Date.now() < end;) {
    if (rated(webTerm) && rated(nativeTerm)) break;
    await sleep(50);
  }
  if (ok && !(rated(webTerm) && rated(nativeTerm))) {
    console.log("FAIL no rating for C on both screens\n" + text(webTerm));
    ok = false;
  }
  ok = ok && (await sameScreens("horse C's rating"));
  console.log(ok ? "ok   the page and the native program showed the same screens" : "FAIL");
  native.kill("SIGTERM");
  process.exit(ok ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
