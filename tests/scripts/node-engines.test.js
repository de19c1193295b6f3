"use strict";
// The set-up's check of Node.js and npm against the engines that locked packages declare.
const test = require("node:test");
const assert = require("node:assert");
const { satisfies, engineProblems, problemLine } = require("../../scripts/node-engines.js");

// Ranges as packages write them in their engines field (most rows are real ones from the UI's
// lock files, old and new).
const cases = [
  // [version, range, expected]
  ["18.20.4", "^18.0.0 || ^20.0.0 || >=22.0.0", true],
  ["21.7.0", "^18.0.0 || ^20.0.0 || >=22.0.0", false],
  ["22.0.0", "^18.0.0 || ^20.0.0 || >=22.0.0", true],
  ["18.20.4", "^20.19.0 || >=22.12.0", false],
  ["20.19.0", "^20.19.0 || >=22.12.0", true],
  ["22.11.9", "^20.19.0 || >=22.12.0", false],
  ["18.20.4", ">= 12.0.0", true], // operator apart from its version
  ["11.9.0", ">= 12.0.0", false],
  ["18.20.4", ">=18", true],
  ["17.9.1", ">=18", false],
  ["13.6.0", "^10 || ^12 || ^13.7 || ^14 || >=15.0.1", false],
  ["13.7.0", "^10 || ^12 || ^13.7 || ^14 || >=15.0.1", true],
  ["15.0.0", "^10 || ^12 || ^13.7 || ^14 || >=15.0.1", false],
  ["0.10.0", ">=0.10.0", true],
  ["18.20.4", "^18.0.0 || >=20.0.0", true],
  ["0.2.9", "^0.2.3", true],
  ["0.3.0", "^0.2.3", false], // a zero major: the minor is the breaking number
  ["0.0.4", "^0.0.3", false],
  ["0.0.3", "^0.0.3", true],
  ["0.9.0", "^0.x", true],
  ["1.2.9", "~1.2.3", true],
  ["1.3.0", "~1.2.3", false],
  ["1.9.0", "~1", true],
  ["2.0.0", "~1", false],
  ["1.2.3", "1.2.3", true],
  ["1.2.4", "=1.2.3", false],
  ["1.4.0", "1.x", true],
  ["2.0.0", "1.x", false],
  ["3.0.0", "*", true],
  ["3.0.0", "", true],
  ["1.9.9", ">1", false], // ">1" means 2.0.0 and up
  ["2.0.0", ">1", true],
  ["1.2.0", "<=1.2", true],
  ["1.3.0", "<=1.2", false],
  ["1.1.9", "<1.2", true],
  ["1.2.0", "<1.2", false],
  ["2.5.0", "1.2 - 2", true],
  ["3.0.0", "1.2 - 2", false],
  ["1.1.0", "1.2 - 2", false],
  ["2.3.4", "1.2.3 - 2.3.4", true],
  ["2.3.5", "1.2.3 - 2.3.4", false],
  ["16.5.0", ">=14 <16 || >=16.6", false],
  ["16.6.0", ">=14 <16 || >=16.6", true],
  ["v18.20.4", ">=18.0.0-0", true], // a leading v and a prerelease bound
  ["22.0.0-nightly20240101", "^22.0.0", true], // a nightly counts as its release
];

test("versions are matched against npm-style ranges", () => {
  for (const [version, range, expected] of cases) {
    assert.strictEqual(satisfies(version, range), expected, `${version} against "${range}"`);
  }
});

test("a range or version that can't be read gives no answer instead of a guess", () => {
  const unreadable = [["18.0.0", "latest"], ["18.0.0", ">=a.b"], ["18", ">=16"], ["18.0.0", "^20 || node"]];
  for (const [version, range] of unreadable) {
    assert.strictEqual(satisfies(version, range), null, `${version} against "${range}"`);
  }
  // One readable alternative that fits is enough.
  assert.strictEqual(satisfies("18.0.0", "node || >=16"), true);
});

const machine = { platform: "linux", arch: "x64", libc: "glibc" };
const lock = {
  packages: {
    "": { name: "app", version: "1.0.0" },
    "node_modules/tool": { version: "6.4.6", engines: { node: "^18.0.0 || >=20.0.0" } },
    "node_modules/bundler": { version: "4.71.0", engines: { node: ">=18.0.0", npm: ">=8.0.0" } },
    "node_modules/modern": { version: "8.4.4", engines: { node: "^20.19.0 || >=22.12.0" } },
    "node_modules/x/node_modules/nested": { version: "1.0.0", engines: { node: ">=21" } },
    "node_modules/binding-win32": { version: "1.0.0", os: ["win32"], optional: true, engines: { node: ">=99" } },
    "node_modules/binding-arm64": { version: "1.0.0", cpu: ["arm64"], optional: true, engines: { node: ">=99" } },
    "node_modules/binding-musl": { version: "1.0.0", libc: ["musl"], optional: true, engines: { node: ">=99" } },
    "node_modules/not-on-linux": { version: "1.0.0", os: ["!linux"], engines: { node: ">=99" } },
    "node_modules/old-style": { version: "1.0.0", engines: ["node >= 0.8"] },
    "node_modules/odd": { version: "1.0.0", engines: { node: "lts" } },
  },
};

test("every package that can be installed on the machine is checked, nested ones too", () => {
  const problems = engineProblems(lock, { node: "18.20.4", npm: "9.2.0" }, machine);
  assert.deepStrictEqual(problems.map((p) => `${p.pkg} ${p.engine}`), ["modern node", "nested node"]);
  assert.deepStrictEqual(problems.unreadable.map((p) => p.pkg), ["odd"]);
  assert.deepStrictEqual(engineProblems(lock, { node: "22.12.0", npm: "10.9.0" }, machine).length, 0);
});

test("npm is checked only when its version is given", () => {
  const problems = engineProblems(lock, { node: "22.12.0", npm: "7.24.0" }, machine);
  assert.deepStrictEqual(problems.map((p) => `${p.pkg} ${p.engine}`), ["bundler npm"]);
  assert.strictEqual(engineProblems(lock, { node: "22.12.0" }, machine).length, 0);
});

test("the refusal names what was found and what is needed, on one line", () => {
  const problems = engineProblems(lock, { node: "18.20.4" }, machine);
  const line = problemLine(problems, { node: "18.20.4" }, "ui/package-lock.json");
  assert.strictEqual(line, "Node.js 18.20.4 is not supported by the locked packages of ui/package-lock.json: " +
    "modern@8.4.4 needs node ^20.19.0 || >=22.12.0 (and 1 more); install a Node.js in that range");
});
