// Builds the utility stylesheet for the web view, Qt WebEngine 6.4 (Chromium 102): Tailwind 3.4
// scans the given folders for class names (this line writes transforms through `transform`, not
// the `translate`, `scale` and `rotate` properties of Chromium 104), Lightning CSS lowers what is
// left, and the build fails when the result still uses something Chromium 102 lacks.
// Usage: node build_css.mjs <tools/node_modules> <out.css> <scan dir>...
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

const [, , modules, output, ...scan] = process.argv;
const require = createRequire(join(modules, "noop.js"));
const { transform } = require("lightningcss");

// What Chromium 102 does not know, with the version that brought it.
const unsupported = {
  properties: {
    translate: 104, scale: 104, rotate: 104,
    container: 105, "container-type": 105, "container-name": 105,
    "hyphenate-character": 106, "hyphenate-limit-chars": 109, "math-depth": 109, "math-shift": 109,
    "initial-letter": 110, "view-transition-name": 111, "view-transition-class": 125,
    "text-wrap": 114, "text-wrap-mode": 130, "text-wrap-style": 130, "white-space-collapse": 114,
    "animation-timeline": 115, "animation-range": 115, "animation-range-start": 115, "animation-range-end": 115,
    "scroll-timeline": 115, "scroll-timeline-name": 115, "scroll-timeline-axis": 115,
    "view-timeline": 115, "view-timeline-name": 115, "view-timeline-axis": 115, "view-timeline-inset": 115,
    "timeline-scope": 116, "transition-behavior": 117, overlay: 117,
    mask: 120, "mask-image": 120, "mask-size": 120, "mask-position": 120, "mask-repeat": 120,
    "mask-origin": 120, "mask-clip": 120, "mask-composite": 120, "mask-mode": 120, "mask-type": 120,
    "scrollbar-width": 121, "scrollbar-color": 121, "field-sizing": 123, "text-spacing-trim": 123,
    "anchor-name": 125, "position-anchor": 125, "position-area": 129, "position-try": 125,
    "position-try-fallbacks": 128, "position-try-order": 125, "position-visibility": 125,
    "font-size-adjust": 127, "interpolate-size": 129, "text-box": 133, "text-box-trim": 133,
    "text-box-edge": 133, "reading-flow": 137,
  },
  functions: {
    "color-mix": 111, oklch: 111, oklab: 111, lab: 111, lch: 111, color: 111,
    sin: 111, cos: 111, tan: 111, asin: 111, acos: 111, atan: 111, atan2: 111,
    pow: 120, sqrt: 120, hypot: 120, log: 120, exp: 120, "light-dark": 123,
    round: 125, mod: 125, rem: 125, abs: 138, sign: 138, "anchor": 125, "anchor-size": 125,
    "calc-size": 129, if: 137, progress: 138,
  },
  // Selector functions and at-rules, for the same reason.
  selectors: { ":has(": 105 },
  atRules: { "@container": 105, "@starting-style": 117, "@scope": 118, "@position-try": 125 },
};

mkdirSync(dirname(output), { recursive: true });
const input = output + ".in.css";
const config = output + ".config.cjs";
const raw = output + ".raw.css";
writeFileSync(input, "@tailwind base;\n@tailwind components;\n@tailwind utilities;\n");
const content = scan.map((dir) => join(dir, "**", "*.{cpp,hpp}"));
writeFileSync(config, `module.exports = ${JSON.stringify({ content, theme: { extend: {} }, plugins: [] })};\n`);
execFileSync(process.execPath, [join(modules, "tailwindcss", "lib", "cli.js"), "-c", config, "-i", input, "-o", raw], {
  stdio: ["ignore", "ignore", "inherit"],
  env: { ...process.env, BROWSERSLIST_IGNORE_OLD_DATA: "1" },
});

const seen = new Set();
const result = transform({
  filename: "tailwind.css",
  code: readFileSync(raw),
  targets: { chrome: 102 << 16 },
  visitor: {
    Declaration(d) {
      if (d.property === "custom") seen.add(d.value.name);
      else if (d.property === "unparsed") seen.add(d.value.propertyId.property);
      else seen.add(d.property);
    },
  },
});
const css = result.code.toString();

const faults = [];
for (const name of seen) {
  if (name in unsupported.properties) faults.push(`property "${name}" (Chromium ${unsupported.properties[name]})`);
}
// Function names, selectors and at-rules in the text, outside comments and strings.
const bare = css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
for (const m of bare.matchAll(/(?<![-\w\\])([a-z][a-z0-9-]*)\(/g)) {
  const name = m[1];
  if (Object.hasOwn(unsupported.functions, name)) faults.push(`function "${name}()" (Chromium ${unsupported.functions[name]})`);
}
for (const [text, version] of [...Object.entries(unsupported.selectors), ...Object.entries(unsupported.atRules)]) {
  if (bare.includes(text)) faults.push(`"${text}" (Chromium ${version})`);
}
if (faults.length > 0) {
  console.error(`build_css: ${output} uses what Chromium 102 lacks:\n  ${[...new Set(faults)].join("\n  ")}`);
  process.exit(1);
}
writeFileSync(output, css);
