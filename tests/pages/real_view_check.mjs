// Reads the component gallery of real_view_test.cpp in the web view over the DevTools protocol:
// computed geometry and colours of every state, opening the select and the closed panel on the
// way. Prints "checked N" and exits 1 with the list of what differs.
// Usage: node real_view_check.mjs <tools/node_modules> <port>
import { Checks, openPage } from "./real_view_driver.mjs";

const [, , modules, port] = process.argv;
const { browser, page } = await openPage(modules, port, "#qv-root #switch-on", "the gallery");
// Both stylesheets applied (the utility classes give the switch its width).
await page.waitForFunction(() => document.querySelector("#switch-on button").getBoundingClientRect().width === 44, {
  timeout: 20000,
}).catch(() => {});

const checks = new Checks();
const { expect, near } = checks;
const settle = (ms = 350) => new Promise((r) => setTimeout(r, ms)); // past the 200 ms transitions

// What the page shows of one element.
const look = (selector) =>
  page.evaluate((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    const c = getComputedStyle(e);
    return {
      left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
      background: c.backgroundColor, color: c.color, opacity: c.opacity, display: c.display,
      position: c.position, radius: c.borderTopLeftRadius, border: c.borderTopWidth, borderColor: c.borderTopColor,
      fontSize: c.fontSize,
      fontWeight: c.fontWeight, pointerEvents: c.pointerEvents, underlineOffset: c.textUnderlineOffset,
      transform: c.transform, text: e.textContent, html: e.innerHTML, disabled: e.disabled === true,
    };
  }, selector);

await settle();

// Switch: the thumb sits 2 px in (the border) when off, 2 + 20 px when on; the track's colour.
for (const [id, offset, track] of [
  ["switch-on", 22, "rgb(139, 92, 246)"],
  ["switch-off", 2, "rgb(55, 65, 81)"],
]) {
  const button = await look(`#${id} button`);
  const thumb = await look(`#${id} button span`);
  expect(`${id} track size`, [button.width, button.height], [44, 24]);
  expect(`${id} track colour`, button.background, track);
  expect(`${id} thumb size`, [thumb.width, thumb.height], [20, 20]);
  near(`${id} thumb left offset`, thumb.left - button.left, offset);
  expect(`${id} thumb colour`, thumb.background, "rgb(255, 255, 255)");
}

// Select, closed: the trigger only; open: the list box under it, as wide, one row per option.
const trigger = await look("#select > div > div > div");
expect("select closed trigger text", trigger.text, "60");
expect("select closed trigger colour", trigger.background, "rgba(109, 40, 217, 0.5)");
expect("select closed has no list", await page.$$eval("#select > div > div > div", (l) => l.length), 1);
await page.click("#select > div > div > div");
await settle();
const list = await look("#select > div > div > div:nth-child(2)");
expect("select open list shown", list !== null, true);
if (list) {
  expect("select open list position", list.position, "absolute");
  near("select open list under the trigger", list.top - trigger.bottom, 4);
  near("select open list width", list.width, trigger.width);
  expect("select open list colour", list.background, "rgb(76, 29, 149)");
  const items = await page.$$eval("#select > div > div > div:nth-child(2) > div > div", (l) => l.map((e) => e.textContent));
  expect("select open options", items, ["30", "60", "75", "90", "120"]);
  await page.evaluate(() =>
    [...document.querySelectorAll("#select > div > div > div:nth-child(2) > div > div")].find((e) => e.textContent === "120").click(),
  );
  await settle();
  expect("select closed after a choice", await page.$$eval("#select > div > div > div", (l) => l.length), 1);
  expect("select shows the choice", (await look("#select > div > div > div")).text, "120");
}

// Collapsible: the body shown or folded to nothing, the chevron up or down; a click toggles.
const chevronUp = "m18 15-6-6-6 6";
const chevronDown = "m6 9 6 6 6-6";
const panel = async (id, open, when) => {
  const body = await look(`#${id} > div > div:nth-child(2)`);
  const chevron = await look(`#${id} > div > div:first-child span:nth-child(2) svg`);
  expect(`${id} ${when} body opacity`, body.opacity, open ? "1" : "0");
  expect(`${id} ${when} body folded`, body.height === 0, !open);
  expect(`${id} ${when} chevron`, chevron.html.includes(open ? chevronUp : chevronDown), true);
  expect(`${id} ${when} chevron size`, [chevron.width, chevron.height], [20, 20]);
};
await panel("panel-open", true, "at first");
await panel("panel-closed", false, "at first");
// The toasts may lie over a heading: the click goes to the element itself.
const clickOn = (selector) => page.$eval(selector, (e) => e.click());
await clickOn("#panel-closed > div > div:first-child");
await settle();
await panel("panel-closed", true, "after a click");
await clickOn("#panel-open > div > div:first-child");
await settle();
await panel("panel-open", false, "after a click");

// Buttons: the base (inline-flex, 6 px corners, 14 px medium text), each variant, each size.
// Each variant in the gallery's own colours (background, text, border), all told apart.
const clear = "rgba(0, 0, 0, 0)";
const variantLooks = [];
for (const [id, background, color, borderColor] of [
  ["default", "rgb(124, 58, 237)", "rgb(255, 255, 255)", null],
  ["destructive", "rgb(74, 222, 128)", "rgb(237, 233, 254)", null],
  ["outline", clear, "rgb(221, 214, 254)", "rgb(139, 92, 246)"],
  ["secondary", "rgb(91, 33, 182)", "rgb(237, 233, 254)", null],
  ["ghost", clear, "rgb(248, 113, 113)", null],
  ["link", clear, "rgb(196, 181, 253)", null],
]) {
  const b = await look(`#button-${id} button`);
  expect(`button ${id} display`, b.display, "inline-flex");
  expect(`button ${id} corners`, b.radius, "6px");
  expect(`button ${id} text`, [b.fontSize, b.fontWeight], ["14px", "500"]);
  expect(`button ${id} colours`, [b.background, b.color], [background, color]);
  expect(`button ${id} height`, b.height, 40);
  expect(`button ${id} border`, b.border, id === "outline" ? "1px" : "0px");
  if (borderColor) expect(`button ${id} border colour`, b.borderColor, borderColor);
  if (id === "link") expect("button link underline offset", b.underlineOffset, "4px");
  variantLooks.push(JSON.stringify([b.background, b.color, b.border]));
}
expect("every variant looks different", new Set(variantLooks).size, variantLooks.length);
// The caller's hover colours.
for (const [id, hovered] of [["default", ["rgb(139, 92, 246)", "rgb(255, 255, 255)"]], ["outline", ["rgb(109, 40, 217)", "rgb(221, 214, 254)"]], ["ghost", [clear, "rgb(252, 165, 165)"]]]) {
  await page.hover(`#button-${id} button`);
  await settle();
  const b = await look(`#button-${id} button`);
  expect(`button ${id} under the pointer`, [b.background, b.color], hovered);
}
await page.mouse.move(0, 0);
for (const [id, w, h] of [["default", null, 40], ["sm", null, 36], ["lg", null, 44], ["icon", 40, 40]]) {
  const b = await look(`#size-${id} button`);
  expect(`button size ${id} height`, b.height, h);
  if (w !== null) expect(`button size ${id} width`, b.width, w);
}
const disabled = await look("#button-disabled button");
expect("disabled button", [disabled.disabled, disabled.opacity, disabled.pointerEvents], [true, "0.5", "none"]);

// Toasts: six at most, the newest six, stacked at the bottom left without overlapping.
const toasts = await page.$$eval(".qv-toast", (l) =>
  l.map((e) => {
    const r = e.getBoundingClientRect();
    return { text: e.querySelector(".qv-toast-text").textContent, left: r.left, top: r.top, bottom: r.bottom };
  }),
);
expect("toasts shown", toasts.map((t) => t.text), ["2", "3", "4", "5", "6", "7"]);
const viewport = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
for (const [i, t] of toasts.entries()) {
  near(`toast ${t.text} left`, t.left, 16);
  if (i > 0) expect(`toast ${t.text} below the one before`, t.top >= toasts[i - 1].bottom, true);
}
if (toasts.length) near("toast frame bottom", viewport.height - toasts[toasts.length - 1].bottom, 16);

// Keyed rows: reversing the list moves each row's node with its key.
await page.$$eval("#rows p", (l) => l.forEach((e) => (e.qvMark = e.textContent)));
await clickOn("#reverse button");
await page.waitForFunction(() => document.querySelector("#rows p").textContent === "c", { timeout: 10000 });
expect(
  "keyed rows keep their nodes",
  await page.$$eval("#rows p", (l) => l.map((e) => [e.textContent, e.qvMark])),
  [["c", "c"], ["b", "b"], ["a", "a"]],
);

checks.finish(browser);
