import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { currentLicensesText, licensesPath, licensesText, shippedPackages } from "./licenses.mjs";

describe("licenses.txt", () => {
  it("is up to date with the shipped dependencies (run `npm run licenses`)", () => {
    expect(readFileSync(licensesPath, "utf8")).toBe(currentLicensesText());
  });

  it("lists only packages that are bundled, each with its own licence", () => {
    const lock = {
      packages: {
        "": { name: "app" },
        "node_modules/zlib-ish": { version: "1.0.0", license: "Zlib" },
        "node_modules/@scope/lib": { version: "2.1.0", license: "MIT" },
        "node_modules/@scope/lib/node_modules/nested": { version: "0.1.0" },
        "node_modules/vite": { version: "8.0.0", dev: true },
        "node_modules/fsevents": { version: "2.3.3", optional: true },
      },
    };
    const packages = shippedPackages(lock);
    expect(packages.map((p) => p.name)).toEqual(["@scope/lib", "nested", "zlib-ish"]);

    const text = licensesText("Tessaloume", "1.5.0", packages, (p) => `licence of ${p.name}`);
    expect(text.startsWith("Tessaloume 1.5.0\n")).toBe(true);
    expect(text).toContain("nested 0.1.0 (UNKNOWN)");
    expect(text).toContain("zlib-ish 1.0.0 (Zlib)\n");
    expect(text.indexOf("licence of @scope/lib")).toBeLessThan(text.indexOf("licence of zlib-ish"));
    expect(text).not.toContain("vite");
  });
});
