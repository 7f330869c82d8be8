// Drives the demo page in the app's web view over the DevTools protocol: screenshot, click the
// counter, wait for the new text, screenshot again; prints what it saw as JSON.
// Usage: node click_demo.mjs <tools/node_modules> <port> <before.png> <after.png>
import { createRequire } from "node:module";
import { join } from "node:path";

const [, , modules, port, beforePng, afterPng] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const puppeteer = require("puppeteer-core");

const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
let page = null;
for (let attempt = 0; attempt < 100 && !page; ++attempt) {
  for (const p of await browser.pages()) {
    if (await p.$("#qv-root #demo-button").catch(() => null)) page = p;
  }
  if (!page) await new Promise((r) => setTimeout(r, 100));
}
if (!page) throw new Error("no page with the demo");
const before = await page.$eval("#demo-button", (e) => e.textContent);
await page.screenshot({ path: beforePng });
await page.click("#demo-button");
await page.waitForFunction(() => document.querySelector("#demo-button").textContent === "Clicked 1", {
  timeout: 20000,
});
// The screenshot after the morph has been painted.
await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const after = await page.$eval("#demo-button", (e) => e.textContent);
const box = await page.$eval("#demo-box", (e) => e.getAttribute("style"));
await page.screenshot({ path: afterPng });
console.log(JSON.stringify({ before, after, box }));
browser.disconnect();
