// Checks the running Node.js (and the given npm version) against the `engines` ranges that the
// packages of npm lock files declare, so that set-up stops with one clear line instead of failing
// later inside the UI build.
//
//   node scripts/node-engines.js [--npm=VERSION] LOCKFILE...
//
// Exit 0 when every package that can be installed on this machine accepts the versions found,
// 1 when one does not (the line says what was found and what is needed), 2 on bad input.
//
// Written in plain old JavaScript without dependencies: it must run on any Node.js, including
// the too old one it is there to refuse.
"use strict";

var fs = require("fs");

// A version as [major, minor, patch]; a prerelease or build suffix is dropped, so a nightly
// Node.js counts as the release it leads up to. Returns null when the text is no version.
function parseVersion(text) {
  var m = /^\s*v?(\d+)\.(\d+)\.(\d+)(?:[-+][0-9A-Za-z.+-]*)?\s*$/.exec(String(text));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function compare(a, b) {
  for (var i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

function holds(version, comparator) {
  var c = compare(version, comparator.v);
  switch (comparator.op) {
    case ">=": return c >= 0;
    case ">": return c > 0;
    case "<": return c < 0;
    case "<=": return c <= 0;
    default: return c === 0;
  }
}

var WILDCARD = /^[xX*]$/;

// "1", "1.2", "1.2.3", "1.x", "*", with an optional leading "v" and an ignored prerelease or
// build suffix: the numbers given before the first wildcard, or null.
function parsePartial(text) {
  var m = /^v?([0-9xX*]+)(?:\.([0-9xX*]+)(?:\.([0-9xX*]+)(?:[-+][0-9A-Za-z.+-]*)?)?)?$/.exec(text);
  if (!m) return null;
  var parts = [];
  for (var i = 1; i <= 3 && m[i] !== undefined; i++) {
    if (WILDCARD.test(m[i])) break;
    if (!/^\d+$/.test(m[i])) return null;
    parts.push(Number(m[i]));
  }
  return parts;
}

function filled(parts) {
  return [parts[0] || 0, parts[1] || 0, parts[2] || 0];
}

// The next version above everything that starts with `parts` ("1.2" -> 1.3.0, "1" -> 2.0.0).
function bumped(parts) {
  var v = filled(parts);
  var at = parts.length - 1;
  v[at] += 1;
  for (var i = at + 1; i < 3; i++) v[i] = 0;
  return v;
}

var ALL = [];
var NONE = [{ op: "<", v: [0, 0, 0] }];

// One term of a range ("^1.2", ">=14", "~1.2.3", "1.x") as comparators that must all hold.
function termComparators(term) {
  var m = /^(\^|~>?|>=|<=|>|<|=)?(.*)$/.exec(term);
  var op = m[1] || "";
  var parts = parsePartial(m[2]);
  if (parts === null) return null;
  var n = parts.length;
  if (n === 0) return op === ">" || op === "<" ? NONE : ALL;
  var low = filled(parts);
  switch (op) {
    case "^": {
      // Everything up to the next change of the first non-zero number given.
      var lead = 0;
      while (lead < n - 1 && parts[lead] === 0) lead++;
      return [{ op: ">=", v: low }, { op: "<", v: bumped(parts.slice(0, lead + 1)) }];
    }
    case "~":
    case "~>":
      return [{ op: ">=", v: low }, { op: "<", v: bumped(parts.slice(0, n === 1 ? 1 : 2)) }];
    case ">=":
      return [{ op: ">=", v: low }];
    case "<":
      return [{ op: "<", v: low }];
    case ">":
      return [n === 3 ? { op: ">", v: low } : { op: ">=", v: bumped(parts) }];
    case "<=":
      return [n === 3 ? { op: "<=", v: low } : { op: "<", v: bumped(parts) }];
    default:
      return n === 3 ? [{ op: "=", v: low }] : [{ op: ">=", v: low }, { op: "<", v: bumped(parts) }];
  }
}

// One alternative of a range: a hyphen range "A - B" or space-separated terms, all of which
// must hold. Returns the comparators, or null when a term can't be read.
function alternativeComparators(text) {
  // An operator may stand apart from its version (">= 12.0.0").
  var tidy = text.trim().replace(/(\^|~>?|>=|<=|>|<|=)\s+/g, "$1");
  if (tidy === "") return ALL;
  var hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(tidy);
  if (hyphen) {
    var from = parsePartial(hyphen[1]);
    var to = parsePartial(hyphen[2]);
    if (from === null || to === null) return null;
    var out = [{ op: ">=", v: filled(from) }];
    if (to.length === 3) out.push({ op: "<=", v: to });
    else if (to.length > 0) out.push({ op: "<", v: bumped(to) });
    return out;
  }
  var all = [];
  var terms = tidy.split(/\s+/);
  for (var i = 0; i < terms.length; i++) {
    var part = termComparators(terms[i]);
    if (part === null) return null;
    all = all.concat(part);
  }
  return all;
}

// Whether `version` fits the npm-style `range`: true, false, or null when either can't be read.
function satisfies(version, range) {
  var v = typeof version === "string" ? parseVersion(version) : version;
  if (v === null || typeof range !== "string") return null;
  var alternatives = range.split("||");
  var unreadable = false;
  for (var i = 0; i < alternatives.length; i++) {
    var comparators = alternativeComparators(alternatives[i]);
    if (comparators === null) {
      unreadable = true;
      continue;
    }
    if (comparators.every(function (c) { return holds(v, c); })) return true;
  }
  return unreadable ? null : false;
}

// npm's own platform rule: a "!name" entry excludes, and a list of plain names must include.
function platformAllows(list, current) {
  if (!Array.isArray(list) || list.length === 0 || current === undefined) return true;
  if (list.indexOf("!" + current) !== -1) return false;
  var plain = list.filter(function (e) { return e.charAt(0) !== "!"; });
  return plain.length === 0 || plain.indexOf(current) !== -1;
}

function currentLibc() {
  if (process.platform !== "linux" || !process.report || !process.report.getReport) return undefined;
  var header = process.report.getReport().header;
  return header && header.glibcVersionRuntime ? "glibc" : "musl";
}

function packageName(path, info) {
  if (info.name) return info.name;
  var at = path.lastIndexOf("node_modules/");
  return at === -1 ? path : path.slice(at + "node_modules/".length);
}

// The lock's packages that don't accept the found versions:
// [{pkg, version, engine, range}], plus the ranges that couldn't be read in `unreadable`.
function engineProblems(lock, found, machine) {
  var problems = [];
  problems.unreadable = [];
  var packages = (lock && lock.packages) || {};
  Object.keys(packages).forEach(function (path) {
    var info = packages[path] || {};
    if (!platformAllows(info.os, machine.platform) || !platformAllows(info.cpu, machine.arch) ||
        !platformAllows(info.libc, machine.libc)) {
      return;  // never installed here
    }
    var engines = info.engines;
    if (!engines || typeof engines !== "object" || Array.isArray(engines)) return;
    ["node", "npm"].forEach(function (engine) {
      if (typeof engines[engine] !== "string" || !found[engine]) return;
      var entry = { pkg: packageName(path, info) || "(the project)", version: info.version,
        engine: engine, range: engines[engine] };
      var ok = satisfies(found[engine], engines[engine]);
      if (ok === false) problems.push(entry);
      else if (ok === null) problems.unreadable.push(entry);
    });
  });
  return problems;
}

var LABEL = { node: "Node.js", npm: "npm" };

function describe(p) {
  return p.pkg + (p.version ? "@" + p.version : "") + " needs " + p.engine + " " + p.range;
}

// The one line that says what was found and what is needed.
function problemLine(problems, found, lockPath) {
  var first = problems[0];
  var more = problems.length - 1;
  return LABEL[first.engine] + " " + found[first.engine] + " is not supported by the locked " +
    "packages of " + lockPath + ": " + describe(first) +
    (more > 0 ? " (and " + more + " more)" : "") +
    "; install a " + LABEL[first.engine] + " in that range";
}

function main(argv) {
  var found = { node: process.versions.node };
  var locks = [];
  argv.forEach(function (arg) {
    if (arg.indexOf("--npm=") === 0) found.npm = arg.slice("--npm=".length).trim();
    else locks.push(arg);
  });
  if (locks.length === 0) {
    console.error("usage: node-engines.js [--npm=VERSION] LOCKFILE...");
    return 2;
  }
  if (found.npm !== undefined && parseVersion(found.npm) === null) {
    console.error("[deps] cannot read the npm version '" + found.npm + "'");
    return 2;
  }
  var machine = { platform: process.platform, arch: process.arch, libc: currentLibc() };
  for (var i = 0; i < locks.length; i++) {
    var lock;
    try {
      lock = JSON.parse(fs.readFileSync(locks[i], "utf8"));
    } catch (e) {
      console.error("[deps] cannot read " + locks[i] + ": " + e.message);
      return 2;
    }
    var problems = engineProblems(lock, found, machine);
    problems.unreadable.forEach(function (p) {
      console.error("[deps] warning: cannot read the range of " + describe(p) + " in " + locks[i]);
    });
    if (problems.length > 0) {
      console.error("[deps] " + problemLine(problems, found, locks[i]));
      return 1;
    }
  }
  console.log("[deps] Node.js " + found.node + (found.npm ? ", npm " + found.npm : "") +
    ": accepted by every locked package");
  return 0;
}

module.exports = { satisfies: satisfies, engineProblems: engineProblems, problemLine: problemLine };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
