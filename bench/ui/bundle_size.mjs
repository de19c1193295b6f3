// Sizes of the UI's production bundle: the start chunk (what index.html loads before first paint,
// module preloads included) against the lazily loaded chunks, gzipped as a server would send them.
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const dist = resolve(fileURLToPath(import.meta.url), "../../../packages/ui-frontend/dist");
const LIMIT_KB = 150; // the start chunk's budget, gzipped

const html = readFileSync(join(dist, "index.html"), "utf8");
const startFiles = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]);
const gz = (file) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
const kb = (bytes) => (bytes / 1024).toFixed(1);

const start = startFiles.reduce((sum, f) => sum + gz(f), 0);
const startText = startFiles.map((f) => readFileSync(join(dist, f), "utf8")).join("\n");
const lazy = readdirSync(join(dist, "assets"))
  .filter((f) => f.endsWith(".js") && !startFiles.includes(`assets/${f}`))
  .map((f) => ({ file: f, gz: gz(`assets/${f}`) }));

console.log(`start chunk: ${startFiles.join(", ")}  ${kb(start)} KB gzipped (budget ${LIMIT_KB} KB)`);
for (const chunk of lazy) console.log(`lazy chunk:  assets/${chunk.file}  ${kb(chunk.gz)} KB gzipped`);
console.log(`licences.txt: ${kb(gz("licenses.txt"))} KB gzipped, fetched when the licences view opens`);
// What must stay out of the start chunk: the About dialog and the licence texts.
const leaks = [
  ["the About dialog", /tl-about__update/],
  ["the licence texts", /Permission is hereby granted/],
].filter(([, pattern]) => pattern.test(startText));
for (const [what] of leaks) console.log(`LEAK: ${what} is in the start chunk`);
const over = start > LIMIT_KB * 1024;
if (over) console.log(`OVER BUDGET by ${kb(start - LIMIT_KB * 1024)} KB`);
process.exit(over || leaks.length ? 1 : 0);
