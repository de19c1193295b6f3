// A Vite plugin that lists what a build read, as a Makefile-style depfile, so the native build
// rebuilds the UI exactly when one of those files changes (or a file is added to a folder the
// type check reads). Active only when TL_UI_DEPFILE (where to write) and TL_UI_DEPFILE_TARGET (the
// output the list is for) are set.
import { readdirSync, writeFileSync } from "node:fs";
import { isAbsolute, join, resolve } from "node:path";
import type { Plugin } from "vite";

/** One path as a depfile word: blanks and '#' escaped with a backslash, '$' doubled. */
export function depfileWord(path: string): string {
  return path.replace(/[ #]/g, (c) => `\\${c}`).replace(/\$/g, "$$$$");
}

export function depfileText(target: string, inputs: Iterable<string>): string {
  const words = [...new Set(inputs)].sort().map(depfileWord);
  return `${depfileWord(target)}:${words.map((w) => ` \\\n  ${w}`).join("")}\n`;
}

/** Every folder and file below `dir`, the folders included (a new file changes its folder). */
export function treeOf(dir: string): string[] {
  const out = [dir];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...treeOf(path));
    else out.push(path);
  }
  return out;
}

// What the type check and the build read besides the bundle's modules.
const kFolders = ["src", "scripts", "public"];
const kFiles = ["index.html", "vite.config.ts", "tsconfig.json", "package.json"];

export function buildDepfile(): Plugin {
  const depfile = process.env.TL_UI_DEPFILE;
  const target = process.env.TL_UI_DEPFILE_TARGET;
  let root = process.cwd();
  return {
    name: "tl-build-depfile",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    closeBundle() {
      if (!depfile || !target) return;
      const inputs: string[] = [];
      for (const folder of kFolders) inputs.push(...treeOf(resolve(root, folder)));
      for (const file of kFiles) inputs.push(resolve(root, file));
      // Bundled modules outside those folders (the npm packages); virtual ids are no files.
      for (const id of this.getModuleIds()) {
        const path = id.split("?")[0];
        if (isAbsolute(path) && !path.includes("\0")) inputs.push(path);
      }
      writeFileSync(depfile, depfileText(target, inputs));
    },
  };
}
