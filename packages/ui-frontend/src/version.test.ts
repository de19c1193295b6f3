import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { appVersion } from "./version";

describe("appVersion", () => {
  it("is the version the native build is made with", () => {
    // The shell's package information and the UI must never disagree.
    const cmake = readFileSync(fileURLToPath(new URL("../../../CMakeLists.txt", import.meta.url)), "utf8");
    const native = /project\(\s*tessaloume\s+VERSION\s+([0-9.]+)/i.exec(cmake)?.[1];
    expect(native).toBeDefined();
    expect(appVersion()).toBe(native);
    expect(appVersion()).toMatch(/^\d+\.\d+\.\d+$/);
  });
});
