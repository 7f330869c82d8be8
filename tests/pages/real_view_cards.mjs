// Works the desktop cards of real_view_cards_test.cpp in the web view over the DevTools protocol,
// one step per run (the test moves the app on between them):
//   prepare  three cards, the last two with a remove button; the last one switched off and set to
//            720p, the middle one to 30 frames per second; the last card's nodes marked
//   remove   the middle card's remove button clicked
//   check    two cards: the first as it was, the second the former last one with its own switch
//            and settings, on its marked nodes
// Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_cards.mjs <tools/node_modules> <port> <step>
import { Checks, openPage } from "./real_view_driver.mjs";

const [, , modules, port, step] = process.argv;
const { browser, page } = await openPage(modules, port, "#qv-root [role=switch]", "desktop cards");

const checks = new Checks();
const { expect } = checks;
const settle = (ms = 350) => new Promise((r) => setTimeout(r, ms)); // past the 200 ms transitions

// Each card as the page shows it: title, switch, thumb place, the two triggers, remove button.
const cards = () =>
  page.evaluate(() =>
    [...document.querySelectorAll("[role=switch]")].map((sw) => {
      const card = sw.closest("div.rounded-lg");
      const triggers = [...card.querySelectorAll("div.cursor-pointer.rounded")];
      const thumb = sw.querySelector("span");
      return {
        title: sw.parentElement.textContent.trim(),
        checked: sw.getAttribute("aria-checked"),
        thumb: Math.round(thumb.getBoundingClientRect().left - sw.getBoundingClientRect().left),
        settings: triggers.map((t) => t.textContent),
        removable: card.querySelector("button.text-red-400") !== null,
        mark: [card.qvMark || null, sw.qvMark || null, ...triggers.map((t) => t.qvMark || null)],
      };
    }),
  );
// Clicks the element of the n-th card that `pick` finds (run in the page).
const clickIn = (n, pick, arg) =>
  page.evaluate(
    (n, pick, arg) => {
      const card = [...document.querySelectorAll("[role=switch]")][n].closest("div.rounded-lg");
      const target = new Function("card", "arg", pick)(card, arg);
      if (!target) throw new Error("nothing to click");
      target.click();
    },
    n,
    pick,
    arg,
  );
const trigger = "return [...card.querySelectorAll('div.cursor-pointer.rounded')][arg];";
const option = (text) =>
  page.evaluate((t) => {
    const o = [...document.querySelectorAll("div.cursor-pointer")].find((e) => e.textContent === t && !e.classList.contains("rounded"));
    if (!o) throw new Error("no option " + t);
    o.click();
  }, text);

if (step === "prepare") {
  // The app's stylesheets, which the app's root links (the page's base is their folder).
  await page.evaluate(() =>
    Promise.all(
      ["main.css", "tailwind.css"].map(
        (href) =>
          new Promise((loaded) => {
            const link = Object.assign(document.createElement("link"), { rel: "stylesheet", href });
            link.onload = link.onerror = loaded;
            document.head.appendChild(link);
          }),
      ),
    ),
  );
  await settle();
  const before = await cards();
  expect("cards at first", before.length, 3);
  expect("remove buttons", before.map((c) => c.removable), [false, true, true]);
  await clickIn(2, "return card.querySelector('[role=switch]');");
  await clickIn(2, trigger, 0);
  await settle();
  await option("720p");
  await clickIn(1, trigger, 1);
  await settle();
  await option("30");
  await settle();
  await page.evaluate(() => {
    const card = [...document.querySelectorAll("[role=switch]")][2].closest("div.rounded-lg");
    card.qvMark = "last";
    card.querySelector("[role=switch]").qvMark = "last switch";
    [...card.querySelectorAll("div.cursor-pointer.rounded")].forEach((t, i) => (t.qvMark = `last list ${i}`));
  });
  const after = await cards();
  expect("the last card switched off", [after[2].checked, after[2].thumb], ["false", 2]);
  expect("the last card's settings", after[2].settings, ["720p", "60"]);
  expect("the middle card's settings", after[1].settings, ["1080p", "30"]);
  await page.evaluate((c) => (window.qvCardsBefore = c), after);
} else if (step === "remove") {
  await clickIn(1, "return card.querySelector('button.text-red-400');");
} else {
  await settle();
  const before = await page.evaluate(() => window.qvCardsBefore);
  const now = await cards();
  expect("cards after the removal", now.length, 2);
  expect("the first card", { ...now[0], mark: null }, { ...before[0], mark: null });
  expect("the former last card's title", now[1].title, before[2].title);
  expect("its switch", [now[1].checked, now[1].thumb], ["false", 2]);
  expect("its settings", now[1].settings, ["720p", "60"]);
  expect("its nodes", now[1].mark, ["last", "last switch", "last list 0", "last list 1"]);
  expect("no list open", await page.$$eval("div.absolute.mt-1", (l) => l.length), 0);
}

checks.finish(browser);
