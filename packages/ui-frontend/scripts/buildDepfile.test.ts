import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { depfileText, depfileWord, treeOf } from "./buildDepfile";

describe("the UI build's depfile", () => {
  it.each([
    ["/repo/src/main.tsx", "/repo/src/main.tsx"],
    ["/home/a b/src/x.ts", "/home/a\\ b/src/x.ts"],
    ["/repo/#1/x.ts", "/repo/\\#1/x.ts"],
    ["/repo/$HOME/x.ts", "/repo/$$HOME/x.ts"], // make and ninja expand a single '$'
  ])("writes %s as %s", (path, word) => {
    expect(depfileWord(path)).toBe(word);
  });

  it("names its target once and each input once, one per line", () => {
    expect(depfileText("/b/ui dist.stamp", ["/r/b.ts", "/r/a.ts", "/r/b.ts"])).toBe(
      "/b/ui\\ dist.stamp: \\\n  /r/a.ts \\\n  /r/b.ts\n",
    );
  });

  it("lists folders with their files, so an added file is seen", () => {
    const root = mkdtempSync(join(tmpdir(), "tl-depfile-"));
    try {
      mkdirSync(join(root, "inner"));
      writeFileSync(join(root, "inner", "a.ts"), "");
      writeFileSync(join(root, "b.ts"), "");
      expect(treeOf(root).sort()).toEqual([root, join(root, "b.ts"), join(root, "inner"), join(root, "inner", "a.ts")]);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
