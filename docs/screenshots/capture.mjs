// Walks the control app's pages in its web view over the DevTools protocol and saves a screenshot
// of each. Usage: node capture.mjs <tools/node_modules> <port> <out dir> <mode: main|update>
// In "main" mode the fake renderer is started by the caller when "renderer.ready" appears.
import { createRequire } from "node:module";
import { join } from "node:path";
import { existsSync, writeFileSync } from "node:fs";

const [, , modules, port, out, mode] = process.argv;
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
const shot = async (name) => {
  await new Promise((r) => setTimeout(r, 400)); // let the styles and transitions settle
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
  await clickHeader(false);
  await hasText("Try Without Glasses");
  await clickButton("Try Without Glasses");
  await hasText("Choose Desktop to use for Smart Glasses");
  await shot("home_choose_desktop.png");
  await clickButtonStarting("Select: ");
  await page.waitForFunction(
    () => document.body.innerText.includes("Disconnected") || document.body.innerText.includes("Connecting..."),
    { timeout: 30000 },
  );
  await shot("home_renderer_link.png");
  writeFileSync(join(out, "renderer.ready"), "");
  await hasText("No virtual monitors added yet").catch(() => hasText("Desktops"));
  await hasText("Desktops");
  await shot("home_desktops.png");
  await clickButton("Add Desktop");
  await hasText("Add New Desktop");
  await shot("add_desktop.png");
}
browser.disconnect();
