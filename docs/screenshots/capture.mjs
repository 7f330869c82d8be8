// Walks the control app's pages in its web view over the DevTools protocol and saves a screenshot
// of each, with animations and transitions stopped and no toast left, so that two runs agree.
// Usage: node capture.mjs <tools/node_modules> <port> <out dir> <mode: main|update> [<ready file>]
// In "main" mode the caller's renderer end connects once the ready file appears.
import { createRequire } from "node:module";
import { join } from "node:path";
import { writeFileSync } from "node:fs";

const [, , modules, port, out, mode, ready] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const puppeteer = require("puppeteer-core");

const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
let page = null;
for (let attempt = 0; attempt < 200 && !page; ++attempt) {
  for (const p of await browser.pages()) {
    if (await p.$("#qv-root").catch(() => null)) page = p;
  }
  if (!page) await new Promise((r) => setTimeout(r, 100));
}
if (!page) throw new Error("no page of the app");

const hasText = (text) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout: 30000 }, text);
const painted = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const still = () =>
  page.evaluate(() => {
    if (document.getElementById("qv-still")) return;
    const style = document.createElement("style");
    style.id = "qv-still";
    style.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; }";
    document.head.appendChild(style);
  });
const shot = async (name) => {
  await still();
  // The error toasts go after 2 seconds.
  await page.waitForFunction(() => document.querySelectorAll(".qv-toast").length === 0, { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 400)); // let the styles settle
  await painted();
  await page.screenshot({ path: join(out, name) });
  console.log("saved", name);
};
const clickButton = (text) =>
  page.evaluate((t) => {
    const b = [...document.querySelectorAll("button")].find((e) => e.innerText.trim() === t);
    if (!b) throw new Error("no button " + t);
    b.click();
  }, text);
const clickButtonStarting = (text) =>
  page.evaluate((t) => {
    const b = [...document.querySelectorAll("button")].find((e) => e.innerText.trim().startsWith(t));
    if (!b) throw new Error("no button " + t);
    b.click();
  }, text);
// A select's trigger by the value it shows.
const clickTrigger = (value) =>
  page.evaluate((v) => {
    const t = [...document.querySelectorAll("div.cursor-pointer.rounded")].find((e) => e.textContent === v);
    if (!t) throw new Error("no select showing " + v);
    t.click();
  }, value);
// The header's buttons: back first (when shown), the user button last.
const clickHeader = (last) =>
  page.evaluate((l) => {
    const title = [...document.querySelectorAll("div")].find((e) => (e.getAttribute("class") || "").includes("md:text-3xl"));
    const buttons = [...title.querySelectorAll("button")];
    (l ? buttons[buttons.length - 1] : buttons[0]).click();
  }, last);

if (mode === "update") {
  await hasText("please update to version");
  await shot("update.png");
} else {
  await hasText("Waiting for smart glasses to connect...");
  await shot("home_not_connected.png");
  await clickHeader(true);
  await hasText("Control Instructions:");
  await shot("user_info.png");
  // The rest of the instructions, with their key names.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await shot("user_info_controls.png");
  await page.evaluate(() => window.scrollTo(0, 0));
  await clickHeader(false);
  await hasText("Try Without Glasses");
  await clickButton("Try Without Glasses");
  await hasText("Choose Desktop to use for Smart Glasses");
  await shot("home_choose_desktop.png");
  await clickButtonStarting("Select: ");
  await hasText("Connecting...");
  await shot("home_renderer_link.png");
  writeFileSync(ready, "");
  await hasText("Desktops");
  await shot("home_desktops.png");
  // The card's capture-rate list, open at the foot of the page.
  await clickTrigger("60");
  await hasText("120");
  await shot("home_desktops_list.png");
  await clickTrigger("60");
  await clickButton("Add Desktop");
  await hasText("Add New Desktop");
  await shot("add_desktop.png");
}
browser.disconnect();
