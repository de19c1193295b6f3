// Writes public/licenses.txt: the program's own notice followed by the
// licence of every package that ends up in the shipped UI (the lockfile's
// non-dev packages). Run after changing dependencies: npm run licenses
// The Debian package's copyright file is made from this file's layout
// (cmake/packaging/debian/copyright.cmake).
import { readFileSync, writeFileSync, readdirSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const packageRoot = join(dirname(fileURLToPath(import.meta.url)), "..");
export const licensesPath = join(packageRoot, "public", "licenses.txt");

const LICENSE_FILE = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

/** Packages bundled into the UI, sorted by name: [{name, version, license, dir}]. */
export function shippedPackages(lock) {
  return Object.entries(lock.packages)
    .filter(([dir, info]) => dir !== "" && !info.dev && !info.optional)
    .map(([dir, info]) => ({
      name: dir.slice(dir.lastIndexOf("node_modules/") + "node_modules/".length),
      version: info.version,
      license: info.license ?? "UNKNOWN",
      dir,
    }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

export function licenseFileText(root, dir) {
  const folder = join(root, dir);
  const file = existsSync(folder) ? readdirSync(folder).find((f) => LICENSE_FILE.test(f)) : undefined;
  if (!file) throw new Error(`no licence file in ${dir}`);
  return readFileSync(join(folder, file), "utf8").trim();
}

export function licensesText(ownName, ownVersion, packages, readLicense) {
  const rule = "-".repeat(72);
  const parts = [
    `${ownName} ${ownVersion}`,
    `Copyright (c) 2026 The ${ownName} developers. All rights reserved.`,
    "",
    `${ownName} uses the following open-source components.`,
  ];
  for (const pkg of packages) {
    parts.push("", rule, `${pkg.name} ${pkg.version} (${pkg.license})`, rule, "", readLicense(pkg));
  }
  return parts.join("\n") + "\n";
}

export function currentLicensesText(root = packageRoot) {
  const lock = JSON.parse(readFileSync(join(root, "package-lock.json"), "utf8"));
  const own = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
  return licensesText("Tessaloume", own.version, shippedPackages(lock), (pkg) => licenseFileText(root, pkg.dir));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(licensesPath, currentLicensesText());
  console.log(`wrote ${licensesPath}`);
}
