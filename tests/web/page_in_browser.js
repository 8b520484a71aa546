// The page in a real browser: Debian's chromium, headless, driven by puppeteer-core with
// real key events. It opens build/web/index.html from disk and reads the screen from the
// page's xterm.js terminal (window.term), as a person sees it.
//
//   node page_in_browser.js PAGE_HTML NODE_MODULES [SCREENSHOT_PNG]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const [pageHtml, nodeModules, screenshot] = process.argv.slice(2);
const puppeteer = require(path.resolve(nodeModules, "puppeteer-core"));

const checks = [];
function check(what, ok) {
  checks.push((ok ? "ok   " : "FAIL ") + what);
  if (!ok) process.exitCode = 1;
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 720 });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    const started = Date.now();
    await page.goto("file://" + path.resolve(pageHtml));
    const row = (n) => page.evaluate((r) => window.term.buffer.active.getLine(r - 1)
        .translateToString(true), n);
    const screenText = async () => {
      const rows = [];
      for (let n = 1; n <= 25; ++n) rows.push(String(n).padStart(2) + " |" + (await row(n)));
      return rows.join("\n");
    };
    // Row 0: any row.
    const waitForRow = async (n, text, seconds = 15) => {
      const end = Date.now() + seconds * 1000;
      while (Date.now() < end) {
        const shown = n === 0 ? await screenText() : await row(n);
        if (shown.includes(text)) return true;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      console.log("waited in vain for " + JSON.stringify(text) + "\n" + (await screenText()));
      return false;
    };
    const title = await waitForRow(23, "Press any key when you are ready");
    check("the title shows (" + (Date.now() - started) + " ms from the load)", title);
    // The title blinks: its cells change phase within 1.2 s.
    const phase = () => page.evaluate(() => window.term.buffer.active.getLine(4)
        .translateToString(true));
    const first = await phase();
    let changed = false;
    for (const end = Date.now() + 1200; Date.now() < end && !changed;) {
      changed = (await phase()) !== first;
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    check("the title blinks", changed);

    await page.keyboard.press("Space");
    check("the name question", await waitForRow(5, "Name of Horse?"));
    // Backspace, Home, Ins and Esc in an answer: "xy", Esc erases; "Bb", Backspace,
    // Home, Ins, "A" gives "AB".
    await page.keyboard.type("xy");
    await page.keyboard.press("Escape");
    await new Promise((resolve) => setTimeout(resolve, 150));
    await page.keyboard.type("Bb");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Home");
    await page.keyboard.press("Insert");
    await page.keyboard.type("A");
    check("Esc, Backspace, Home and Ins edit the answer",
          await waitForRow(5, "Name of Horse? AB"));
    await page.keyboard.press("Enter");
    // A refused number is asked again.
    await page.keyboard.type("12 kg\r");
    check("\"12 kg\" is refused", await waitForRow(0, "Redo from start"));
    for (const answer of ["25", "88", "y", "114", "118", "y", "2", "8", "n", "y", "n", "n"]) {
      await page.keyboard.type(answer + "\r");
    }
    check("worked horse AB is rated 119", await waitForRow(8, "VESKAMORLIN Rating for AB:  119", 20));
    await page.keyboard.type("y\r");
    check("the next horse", await waitForRow(5, "Name of Horse?"));
    await page.keyboard.down("Control");
    await page.keyboard.press("t");
    await page.keyboard.up("Control");
    check("Ctrl+T shows the label line", await waitForRow(25, "1"));
    await page.click("#labels");
    check("the key labels button hides it again", await (async () => {
      for (const end = Date.now() + 3000; Date.now() < end;) {
        if ((await row(25)).trim() === "") return true;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return false;
    })());
    await page.click("#labels");
    check("and shows it", await waitForRow(25, "1"));
    await page.keyboard.type("ab");
    await page.keyboard.down("Control");
    await page.keyboard.press("c");
    await page.keyboard.up("Control");
    check("Ctrl+C is the break", await waitForRow(5, "Name of Horse? ab*Break*"));
    if (screenshot) await page.screenshot({ path: screenshot });
    // The horse rated is in the page's card, and the card's own ranking shows it.
    const saved = await page.evaluate(() => window.veskamorlinPage.savedCard());
    check("the rated horse is kept for the download",
          saved.startsWith("name,class,speed,") && saved.includes("\r\nAB,25,88,20,114,118,y,2,8,"));
    const ranked = await page.evaluate((card) => {
      window.showRanking(new TextEncoder().encode(card));
      return document.getElementById("ranking").textContent;
    }, saved + "C,30,91,15,120,118,n,1,10,sprint-sprint,n,\r\nD,yes\r\n");
    check("a card is ranked in the page",
          /1 +C .*122\n +2 +AB .*119\n/.test(ranked) &&
          ranked.includes("the card:4: 2 fields where the header has 12"));
    await page.keyboard.press("Escape");
    check("a key closes the ranking",
          await page.evaluate(() => document.getElementById("ranking").hidden));
    // A card larger than the page rates, chosen as a person chooses one: refused by its
    // size with a message over the screen, and the dialogue goes on below it.
    const largeCard = path.join(os.tmpdir(), "veskamorlin-large-card-" + process.pid + ".csv");
    const largeRows = Buffer.from("A,25,88,20,114,118,y,2,8,route-route,n,\r\n".repeat(400000));
    fs.writeFileSync(largeCard, Buffer.concat([Buffer.from(saved.split("\r\n")[0] + "\r\n"),
                                               largeRows]));
    try {
      await (await page.$("#card")).uploadFile(largeCard);
      const shown = async () => page.evaluate(() => {
        const box = document.getElementById("ranking");
        return box.hidden ? "" : box.textContent;
      });
      let refusal = "";
      for (const end = Date.now() + 10000; Date.now() < end && !refusal;) {
        refusal = await shown();
        if (!refusal) await new Promise((resolve) => setTimeout(resolve, 20));
      }
      check("a card too large for the page is refused with a message (" +
            JSON.stringify(refusal.slice(0, 120)) + ")",
            refusal === "the card: 16.4 MB, more than the 16 MB this page rates " +
                        "(veskamorlin --card rates it on a terminal)");
    } finally {
      fs.unlinkSync(largeCard);
    }
    await page.keyboard.press("Escape");
    check("and a key closes the message",
          await page.evaluate(() => document.getElementById("ranking").hidden));
    // The break's final key ends the run; its last screen stays, and a key starts the next.
    await new Promise((resolve) => setTimeout(resolve, 500));
    await page.keyboard.press("Space");
    const again = async () => page.evaluate(() => !document.getElementById("again").hidden);
    for (const end = Date.now() + 5000; Date.now() < end && !(await again());) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    check("the run ends, its last screen stays", (await again()) &&
          (await row(5)).includes("Name of Horse? ab*Break*"));
    await page.keyboard.press("Space");
    check("a key starts the next run", await waitForRow(23, "Press any key when you are ready"));
    check("no error in the page", errors.length === 0);
    if (errors.length) console.log(errors.join("\n"));
  } finally {
    await browser.close();
  }
  console.log(checks.join("\n"));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
