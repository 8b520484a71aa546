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

// Whether closing the page asks first; where it does, the answer is to stay.
async function asksBeforeLeaving(page) {
  let asked = "";
  const onDialog = async (dialog) => {
    asked = dialog.type();
    await dialog.dismiss();
  };
  page.on("dialog", onDialog);
  try {
    await page.close({ runBeforeUnload: true });
    for (const end = Date.now() + 3000; Date.now() < end && !asked && !page.isClosed();) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  } finally {
    page.off("dialog", onDialog);
  }
  return asked === "beforeunload";
}

// The page in a window of this size: the screen, and the footer on one line, within it
// with no scrollbar, and no bright column anywhere in a screenshot (a scrollbar, a
// margin of another colour). A fresh page leaves without asking.
async function checkFits(browser, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.goto("file://" + path.resolve(pageHtml));
  await page.waitForFunction(() => window.term && window.term.buffer.active.getLine(22)
      .translateToString(true).includes("Press any key"), { timeout: 15000 });
  // The longest end line shown, as after a run's error.
  await page.evaluate(() => window.veskamorlinPage.runEnded(1));
  const shot = await page.screenshot({ encoding: "base64" });
  const seen = await page.evaluate(async (png) => {
    const ended = document.getElementById("ended");
    const root = document.documentElement;
    const viewport = document.querySelector(".xterm-viewport");
    const screen = document.getElementById("screen").getBoundingClientRect();
    const footer = document.querySelector("footer");
    const tops = new Set([...footer.querySelectorAll("button:not([hidden])")]
        .map((button) => button.getBoundingClientRect().top));
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    // A column bright for a third of the height is no text: text is never that tall.
    const brightColumns = [];
    for (let x = 0; x < image.width; ++x) {
      const pixels = context.getImageData(x, 0, 1, image.height).data;
      let bright = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 150) ++bright;
      }
      if (bright > image.height / 3) brightColumns.push(x);
    }
    return {
      pageScrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight,
      viewportBar: viewport.offsetWidth - viewport.clientWidth,
      screenInside: screen.left >= 0 && screen.right <= window.innerWidth && screen.top >= 0 &&
                    footer.getBoundingClientRect().bottom <= window.innerHeight,
      screenWidth: Math.round(screen.width),
      footerLines: tops.size,
      endedWhole: !ended.hidden && ended.offsetWidth > 0 && ended.scrollWidth <= ended.clientWidth,
      brightColumns,
    };
  }, shot);
  const at = width + " x " + height + ": ";
  check(at + "no scrollbar on the page or the screen (" + JSON.stringify(seen) + ")",
        !seen.pageScrolls && seen.viewportBar === 0);
  check(at + "the screen and the footer inside the window", seen.screenInside);
  check(at + "the screen fills most of the window's width or height",
        seen.screenWidth > width * 0.6 || seen.screenWidth === 0);
  check(at + "the footer on one line", seen.footerLines === 1);
  check(at + "the end line shown whole", seen.endedWhole);
  check(at + "no bright column in a screenshot", seen.brightColumns.length === 0);
  check(at + "a page with no run under way and no horse rated leaves without asking",
        !(await asksBeforeLeaving(page)));
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
    // Scrollbars drawn as a window draws them, so a stray one shows in a screenshot.
    ignoreDefaultArgs: ["--hide-scrollbars"],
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
    check("leaving the page while a run is under way asks first",
          await asksBeforeLeaving(page));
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
    const end = await page.evaluate(() => {
      const line = document.getElementById("ended");
      return { shown: !line.hidden && line.offsetHeight > 0, text: line.textContent,
               cursorHidden: window.term._core.coreService.isCursorHidden };
    });
    check("the page says the run was ended by a break (" + JSON.stringify(end.text) + ")",
          end.shown && /^Run ended by a break/.test(end.text));
    // The terminal takes what is written a moment later: the cursor's state is awaited.
    let cursorHidden = end.cursorHidden;
    for (const until = Date.now() + 3000; Date.now() < until && !cursorHidden;) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      cursorHidden = await page.evaluate(() => window.term._core.coreService.isCursorHidden);
    }
    check("no cursor over the screen after the end", cursorHidden);
    check("the horses not yet downloaded: leaving asks first", await asksBeforeLeaving(page));
    // Asked without leaving: the page's handler, if any, sees a leave it may refuse.
    const wouldAsk = () => page.evaluate(() => {
      const leave = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(leave);
      return leave.defaultPrevented;
    });
    await page.click("#download");
    check("the horses downloaded and no run under way: leaving asks nothing",
          !(await wouldAsk()));
    await page.keyboard.press("Space");
    check("a key starts the next run", await waitForRow(23, "Press any key when you are ready"));
    check("and leaving asks first again", await wouldAsk());
    check("the end line goes with the next run",
          await page.evaluate(() => document.getElementById("ended").hidden));
    check("no error in the page", errors.length === 0);
    if (errors.length) console.log(errors.join("\n"));
    for (const [width, height] of [[700, 500], [1013, 611], [1600, 900]]) {
      await checkFits(browser, width, height);
    }
  } finally {
    await browser.close();
  }
  console.log(checks.join("\n"));
}

main().catch((error) => {
  console.log(checks.join("\n"));  // what was seen before the fault
  console.error(error);
  process.exit(1);
});
