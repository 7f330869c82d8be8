// What the real-view driver scripts share: the app's web view over the DevTools protocol, the page
// that shows a given element, and the checks, printed as "checked N" with an exit status of 1 and
// the list of what differs when any failed.
import { createRequire } from "node:module";
import { join } from "node:path";

/// Connects to the web view on `port` and waits (20 s at most) for a page that shows `selector`.
export async function openPage(modules, port, selector, what) {
  const require = createRequire(join(modules, "noop.js"));
  const puppeteer = require("puppeteer-core");
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  for (let attempt = 0; attempt < 200; ++attempt) {
    for (const page of await browser.pages()) {
      if (await page.$(selector).catch(() => null)) return { browser, page };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no page with ${what}`);
}

export class Checks {
  faults = [];
  checked = 0;
  expect = (what, seen, wanted) => {
    ++this.checked;
    if (JSON.stringify(seen) !== JSON.stringify(wanted))
      this.faults.push(`${what}: ${JSON.stringify(seen)}, wanted ${JSON.stringify(wanted)}`);
  };
  near = (what, seen, wanted, within = 0.5) => {
    ++this.checked;
    if (!(Math.abs(seen - wanted) <= within)) this.faults.push(`${what}: ${seen}, wanted ${wanted}`);
  };
  /// Lets the view go, prints the count and ends the script, with status 1 when a check failed.
  finish(browser) {
    browser.disconnect();
    console.log(`checked ${this.checked}`);
    if (this.faults.length) {
      console.error(this.faults.join("\n"));
      process.exit(1);
    }
  }
}
