// Reads the key names of the instructions of real_view_test.cpp in the web view over the DevTools
// protocol: each chip stands on one line, in one box with its background, at the window's width.
// Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_chips.mjs <tools/node_modules> <port>
import { Checks, openPage } from "./real_view_driver.mjs";

const [, , modules, port] = process.argv;
const { browser, page } = await openPage(modules, port, "#qv-root ol", "the instructions");
// Both stylesheets applied (the chips' monospace font comes from the utility classes).
await page
  .waitForFunction(() => getComputedStyle(document.querySelector("li span")).fontFamily.includes("monospace"), { timeout: 20000 })
  .catch(() => {});
await new Promise((r) => setTimeout(r, 350)); // the panels open

const checks = new Checks();
const { expect } = checks;

expect("the window's width", await page.evaluate(() => innerWidth), 800);
const chips = await page.$$eval("li span", (l) => l.map((e) => ({ text: e.textContent, lines: e.getClientRects().length })));
expect("chips", chips.length, 10);
for (const c of chips) expect(`lines of the chip "${c.text}"`, c.lines, 1);

checks.finish(browser);
