// Turns lucide-static's icon nodes into a sorted C++ table of inner SVG markup.
// Usage: node gen_icons.mjs <icon-nodes.json> <out.cpp>
import { readFileSync, writeFileSync } from "node:fs";

const [, , input, output] = process.argv;
const nodes = JSON.parse(readFileSync(input, "utf8"));
const escapeAttr = (v) => String(v).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
const markup = (list) =>
  list
    .map(([tag, attrs]) => `<${tag}${Object.entries(attrs).map(([k, v]) => ` ${k}="${escapeAttr(v)}"`).join("")}/>`)
    .join("");
const cxx = (s) => JSON.stringify(s); // JSON string escapes are valid C++ for this ASCII text

const names = Object.keys(nodes).sort();
let out = "// Generated from lucide-static at build time; do not edit.\n";
out += '#include "icon_table.hpp"\n\nnamespace webui::detail {\n\n';
out += "const IconEntry icon_table[] = {\n";
for (const name of names) out += `    {${cxx(name)}, ${cxx(markup(nodes[name]))}},\n`;
out += "};\n\n";
out += `const std::size_t icon_count = ${names.length};\n\n}  // namespace webui::detail\n`;
writeFileSync(output, out);
