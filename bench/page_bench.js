// The page's figures (not a test): its size, the time from the load to the title in
// headless chromium, and the CPU a typed key costs the page. Prints a Markdown table
// (see bench/README.md).
//
//   node page_bench.js WEB_DIR NODE_MODULES
"use strict";
const fs = require("fs");
const path = require("path");
const [webDir, nodeModules] = process.argv.slice(2);
const puppeteer = require(path.resolve(nodeModules, "puppeteer-core"));

const kLoads = 10;
const kKeys = 200;

async function main() {
  let bytes = 0;
  for (const name of fs.readdirSync(webDir)) bytes += fs.statSync(path.join(webDir, name)).size;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  const page = await browser.newPage();
  const url = "file://" + path.resolve(webDir, "index.html");
  const titleShown = () => page.evaluate(() => window.term !== undefined &&
      window.term.buffer.active.getLine(22).translateToString(true).includes("Press any key"));
  const loads = [];
  for (let i = 0; i < kLoads; ++i) {
    const started = Date.now();
    await page.goto(url);
    while (!(await titleShown())) await new Promise((resolve) => setTimeout(resolve, 2));
    loads.push(Date.now() - started);
  }
  loads.sort((a, b) => a - b);
  // Keys into the name's answer, one at a time, each waited for on the screen.
  await page.keyboard.press("Space");
  const nameShown = () => page.evaluate(() =>
      window.term.buffer.active.getLine(4).translateToString(true).length);
  while ((await nameShown()) < 20) await new Promise((resolve) => setTimeout(resolve, 5));
  const session = await page.target().createCDPSession();
  await session.send("Performance.enable");
  const cpu = async () => {
    const { metrics } = await session.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  const before = await cpu();
  for (let i = 0; i < kKeys; ++i) {
    await page.keyboard.type(i % 2 === 0 ? "x" : "\b");
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
  const after = await cpu();
  await browser.close();
  console.log("#### The page (`build/web/`, headless chromium)\n");
  console.log("| figure | value |");
  console.log("|---|---:|");
  console.log(`| the page's files | ${(bytes / 1024).toFixed(0)} KB |`);
  console.log(`| load to the title, median of ${kLoads} | ${loads[kLoads >> 1]} ms |`);
  console.log(`| load to the title, slowest | ${loads[kLoads - 1]} ms |`);
  console.log(`| the page's CPU a typed key (x and Backspace in turn, ${kKeys} keys; ` +
              `the program asleep between them) | ${((after - before) * 1000 / kKeys).toFixed(2)} ms |`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
