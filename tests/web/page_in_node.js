// The WebAssembly build under node, its screen in xterm.js's headless terminal: the
// program typed through the worked horse A key by key, as the page does it.
//
//   node page_in_node.js PROGRAM_JS NODE_MODULES
"use strict";
const path = require("path");
const [programJs, nodeModules] = process.argv.slice(2);
const { Terminal } = require(path.resolve(nodeModules, "@xterm/headless"));

const term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
const typed = [];
// The page's side, as index.html has it.
globalThis.veskamorlinPage = {
  write: (bytes) => term.write(bytes),
  takeTyped: (room) => typed.splice(0, room),
};
require(path.resolve(programJs));

function row(n) {
  return term.buffer.active.getLine(n - 1).translateToString(true);
}

async function waitFor(what, test, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (test()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const screen = [];
  for (let n = 1; n <= 25; ++n) screen.push(String(n).padStart(2) + " |" + row(n));
  throw new Error("waited in vain for " + what + "\n" + screen.join("\n"));
}

function type(text) {
  for (const byte of Buffer.from(text, "utf8")) typed.push(byte);
  if (globalThis.veskamorlinPage.onTyped) globalThis.veskamorlinPage.onTyped();
}

async function main() {
  await waitFor("the title", () => row(23).includes("Press any key when you are ready"));
  type(" ");
  await waitFor("the name question", () => row(5).includes("Name of Horse?"));
  for (const answer of ["A", "25", "88", "y", "114", "118", "y", "2", "8", "n", "y", "n", "n"]) {
    type(answer + "\r");
  }
  await waitFor("the rating", () => row(8).includes("VESKAMORLIN Rating for A:  119"));
  console.log("rating row: " + row(8).trim());
  process.exit(0);
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
