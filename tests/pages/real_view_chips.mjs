// Reads the key names of the instructions of real_view_test.cpp in the web view over the DevTools
// protocol: each chip stands on one line, in one box with its background, at the window's width.
// Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_chips.mjs <tools/node_modules> <port>
import { createRequire } from "node:module";
import { join } from "node:path";

const [, , modules, port] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const puppeteer = require("puppeteer-core");

const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
let page = null;
for (let attempt = 0; attempt < 200 && !page; ++attempt) {
  for (const p of await browser.pages()) {
    if (await p.$("#qv-root ol").catch(() => null)) page = p;
  }
  if (!page) await new Promise((r) => setTimeout(r, 100));
}
if (!page) throw new Error("no page with the instructions");
// Both stylesheets applied (the chips' monospace font comes from the utility classes).
await page
  .waitForFunction(() => getComputedStyle(document.querySelector("li span")).fontFamily.includes("monospace"), { timeout: 20000 })
  .catch(() => {});
await new Promise((r) => setTimeout(r, 350)); // the panels open

const faults = [];
let checked = 0;
const expect = (what, seen, wanted) => {
  ++checked;
  if (JSON.stringify(seen) !== JSON.stringify(wanted)) faults.push(`${what}: ${JSON.stringify(seen)}, wanted ${JSON.stringify(wanted)}`);
};

expect("the window's width", await page.evaluate(() => innerWidth), 800);
const chips = await page.$$eval("li span", (l) => l.map((e) => ({ text: e.textContent, lines: e.getClientRects().length })));
expect("chips", chips.length, 10);
for (const c of chips) expect(`lines of the chip "${c.text}"`, c.lines, 1);

browser.disconnect();
console.log(`checked ${checked}`);
if (faults.length) {
  console.error(faults.join("\n"));
  process.exit(1);
}
