// Opens the select at the foot of the page of real_view_test.cpp in the web view over the DevTools
// protocol, with real clicks: the list shows whole inside the window, the page neither grows nor
// scrolls while it is open or after a choice, so nothing else moves under the pointer.
// Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_select.mjs <tools/node_modules> <port>
import { Checks, openPage } from "./real_view_driver.mjs";

const [, , modules, port] = process.argv;
const { browser, page } = await openPage(modules, port, "#qv-root #foot", "the select");
// Both stylesheets applied (the trigger's padding comes from the utility classes).
await page
  .waitForFunction(() => getComputedStyle(document.querySelector("#foot > div > div")).paddingTop === "8px", { timeout: 20000 })
  .catch(() => {});

const checks = new Checks();
const { expect, near } = checks;
const settle = (ms = 350) => new Promise((r) => setTimeout(r, ms));
const box = (selector) =>
  page.evaluate((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, width: r.width, height: r.height, text: e.textContent };
  }, selector);
const pageSize = () =>
  page.evaluate(() => ({ height: document.documentElement.scrollHeight, scrolled: scrollY, window: innerHeight }));
const clickAt = async (b) => {
  await page.mouse.click(b.left + b.width / 2, b.top + b.height / 2);
  await settle();
};

const before = await pageSize();
expect("the page as tall as the window", before.height, before.window);
const trigger = await box("#foot > div > div");
await clickAt(trigger);
// The list's box: the content box inside the wrapper (empty but for its 1 px border), each 4 px off
// the one before, as when it opens downward.
const list = await box("#foot > div > div:nth-child(2) > div");
expect("the list open", list !== null, true);
if (list) {
  near("the list just above the trigger", trigger.top - list.bottom, 4 + 1 + 4);
  expect("the list inside the window", [list.top >= 0, list.bottom <= before.window], [true, true]);
  near("the list as tall as its options", list.height, 5 * 40 + 2);
  near("the list as wide as the trigger", list.width, trigger.width - 2);
  const open = await pageSize();
  expect("the page while the list is open", open, before);
  await page.mouse.wheel({ deltaY: 200 });
  await settle();
  expect("the page after a turn of the wheel", await pageSize(), before);
  const last = await page.evaluate(() => {
    const o = [...document.querySelectorAll("#foot > div > div:nth-child(2) > div > div")].find((e) => e.textContent === "120");
    const r = o.getBoundingClientRect();
    return { top: r.top, left: r.left, width: r.width, height: r.height };
  });
  await clickAt(last);
  expect("the list closed after a choice", await box("#foot > div > div:nth-child(2)"), null);
  expect("the trigger shows the choice", (await box("#foot > div > div")).text, "120");
  expect("the page after the choice", await pageSize(), before);
  expect("the trigger where it was", (await box("#foot > div > div")).top, trigger.top);
}

checks.finish(browser);
