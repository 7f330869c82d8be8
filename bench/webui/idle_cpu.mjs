// Walks one running control app through the pages a user can leave open and measures, on each,
// the CPU time of the app's whole process tree (the app and every descendant, the web engine's
// helper processes among them) over a window in which nothing drives the page.
// Usage: node idle_cpu.mjs <tools/node_modules> <devtools port> <app pid> <seconds> <ready file>
// The caller's renderer end connects once the ready file appears. Prints one line per page:
//   page <name> <percent of one core>
import { createRequire } from "node:module";
import { join } from "node:path";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";

const [, , modules, port, appPid, seconds, ready] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const puppeteer = require("puppeteer-core");
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// utime + stime of every process in the tree under root, by pid.
function treeTicks(root) {
  const parent = new Map();
  const ticks = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    parent.set(name, fields[1]);
    ticks.set(name, Number(fields[11]) + Number(fields[12]));
  }
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p && hops < 64; p = parent.get(p), ++hops) if (p === root) return true;
    return false;
  };
  const result = new Map();
  for (const [pid, t] of ticks) if (inTree(pid)) result.set(pid, t);
  return result;
}

// Percent of one core the tree used over the window. A process that started within the window
// counts from zero; one that ended within it is missed (none does on an idle page).
async function measure(ms) {
  const before = treeTicks(appPid);
  const start = process.hrtime.bigint();
  await sleep(ms);
  const after = treeTicks(appPid);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  let used = 0;
  for (const [pid, t] of after) used += t - (before.get(pid) ?? 0);
  return (100 * used) / ticksPerSecond / wall;
}

// Drives the page over one DevTools connection, then lets go of it before the page is measured.
async function drive(action) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  try {
    let page = null;
    for (let attempt = 0; attempt < 200 && !page; ++attempt) {
      for (const p of await browser.pages()) {
        if (await p.$("#qv-root").catch(() => null)) page = p;
      }
      if (!page) await sleep(100);
    }
    if (!page) throw new Error("no page of the app");
    await action(page);
  } finally {
    browser.disconnect();
  }
}

const hasText = (page, text) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout: 30000 }, text);
const clickButton = (page, text, prefix = false) =>
  page.evaluate(
    (t, starts) => {
      const b = [...document.querySelectorAll("button")].find((e) =>
        starts ? e.innerText.trim().startsWith(t) : e.innerText.trim() === t,
      );
      if (!b) throw new Error("no button " + t);
      b.click();
    },
    text,
    prefix,
  );
// The header's buttons: back first (when shown), the user button last.
const clickHeader = (page, last) =>
  page.evaluate((l) => {
    const title = [...document.querySelectorAll("div")].find((e) =>
      (e.getAttribute("class") || "").includes("md:text-3xl"),
    );
    const buttons = [...title.querySelectorAll("button")];
    (l ? buttons[buttons.length - 1] : buttons[0]).click();
  }, last);

const windowMs = Number(seconds) * 1000;
// Toasts, the page's first paint and the engine's start-up work settle first.
const settleMs = 3000;
async function report(name) {
  await sleep(settleMs);
  console.log(`page ${name} ${(await measure(windowMs)).toFixed(1)}`);
}

await drive((page) => hasText(page, "Waiting for smart glasses to connect..."));
await report("home");
await drive(async (page) => {
  await clickHeader(page, true);
  await hasText(page, "Control Instructions:");
});
await report("permissions");
await drive(async (page) => {
  await clickHeader(page, false);
  await hasText(page, "Try Without Glasses");
  await clickButton(page, "Try Without Glasses");
  await hasText(page, "Choose Desktop to use for Smart Glasses");
});
await report("chooser");
await drive(async (page) => {
  await clickButton(page, "Select: ", true);
  await hasText(page, "Connecting...");
  writeFileSync(ready, "");
  await hasText(page, "Desktops");
});
await report("desktops");
