// Builds the utility stylesheet: Tailwind scans the given folders for class names, then Lightning
// CSS lowers the result (oklch colours, color-mix, nesting) for the web view's older Chromium.
// Usage: node build_css.mjs <tools/node_modules> <out.css> <scan dir>...
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

const [, , modules, output, ...scan] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const { transform } = require("lightningcss");

mkdirSync(dirname(output), { recursive: true });
const input = output + ".in.css";
const raw = output + ".raw.css";
const q = (p) => JSON.stringify(p);
let css = `@import ${q(join(modules, "tailwindcss", "index.css"))} source(none);\n`;
for (const dir of scan) css += `@source ${q(dir)};\n`;
writeFileSync(input, css);
execFileSync(process.execPath, [join(modules, "@tailwindcss", "cli", "dist", "index.mjs"), "-i", input, "-o", raw], {
  stdio: ["ignore", "ignore", "inherit"],
});
// Qt WebEngine 6.4 ships Chromium 102.
const result = transform({ filename: "tailwind.css", code: readFileSync(raw), targets: { chrome: 102 << 16 } });
writeFileSync(output, result.code);
