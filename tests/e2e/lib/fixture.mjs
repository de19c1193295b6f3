// node:test glue: one program per test file, started before its first test
// and always torn down after the last, with its output kept as artifacts.
import { after, before } from "node:test";
import { basename } from "node:path";
import { launchApp, log } from "./app.mjs";

/**
 * Call at the top level of a test file: answers a holder whose `app` is the
 * running program once the file's tests start.
 */
export function useApp(testFile, options = {}) {
  const name = basename(testFile).replace(/\.test\.mjs$/, "");
  const holder = { app: undefined };
  before(async () => {
    holder.app = await launchApp(options);
  });
  after(async () => {
    const app = holder.app;
    if (!app) return;
    try {
      const dir = await app.saveArtifacts(name);
      log(`${name}: screenshot and program output in ${dir}`);
    } finally {
      await app.close();
    }
  });
  return holder;
}
