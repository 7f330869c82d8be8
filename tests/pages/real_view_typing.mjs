// Types into the slow name field of real_view_test.cpp over the DevTools protocol, faster than the
// app answers, and reads what the field holds once every answer is in: every character, in order,
// the caret where the typing left it, and a value the app sets itself (Clear) written into the field.
// Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_typing.mjs <tools/node_modules> <port>
import { Checks, openPage } from "./real_view_driver.mjs";

const [, , modules, port] = process.argv;
const { browser, page } = await openPage(modules, port, "#qv-root #slow input", "the slow field");

const checks = new Checks();
const { expect } = checks;
const field = () =>
  page.$eval("#slow input", (e) => ({ value: e.value, caret: [e.selectionStart, e.selectionEnd] }));
// Every answer is in once the app shows what the field holds and no newer document follows.
const answered = async (text) => {
  await page
    .waitForFunction((t) => document.querySelector("#answered").textContent === t, { timeout: 30000 }, text)
    .catch(() => {});
  let seq = null;
  for (;;) {
    await new Promise((r) => setTimeout(r, 300));
    const now = await page.evaluate(() => document.documentElement.getAttribute("data-qv-seq"));
    if (now === seq) return;
    seq = now;
  }
};

const text = (n) => {
  const words = "the quick brown fox jumps over a lazy dog while work desk names grow long ".repeat(8);
  return words.slice(0, n);
};

// At machine speed inside the page: 200 characters, each a real input event of the field.
await page.focus("#slow input");
const typed = text(200);
await page.evaluate(async (t) => {
  for (const ch of t) {
    document.execCommand("insertText", false, ch);
    await new Promise((r) => setTimeout(r, 0));
  }
}, typed);
await answered(typed);
expect("200 characters typed in the page", (await field()).value, typed);
expect("the app's value after them", await page.$eval("#answered", (e) => e.textContent), typed);

// A value the app sets itself is written into the field.
await page.click("#clear");
await answered("");
expect("the field after Clear", (await field()).value, "");

// Keys from outside the page, without pauses.
await page.focus("#slow input");
await page.keyboard.type("Quick Brown Fox", { delay: 0 });
await answered("Quick Brown Fox");
expect("keys typed into the view", (await field()).value, "Quick Brown Fox");

// Typing at the start: the caret stays after what was typed.
await page.keyboard.press("Home");
await page.keyboard.type("Work Desk ", { delay: 0 });
await answered("Work Desk Quick Brown Fox");
const end = await field();
expect("keys typed at the start", end.value, "Work Desk Quick Brown Fox");
expect("the caret after them", end.caret, [10, 10]);

checks.finish(browser);
