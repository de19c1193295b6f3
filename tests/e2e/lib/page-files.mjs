// Files a page holds open, for the tests of what a page may hold.

export const TOO_MANY_FILES = /^too many files open: this page may hold (\d+) at once; close one first$/;

/**
 * Opens one file of agent-saves from the page again and again, keeping every handle, until a call
 * is refused or `attempts` are open; answers {opened, error} (no error when none was refused).
 * The default is far above a page's share and far below what the process may open.
 */
export function openFilesUntilRefused(app, attempts = 4096) {
  return app.page.evaluate(`(async () => {
    const invoke = window.__TESSALOUME_IPC__.invoke;
    const at = { path: "agent-saves/held.txt", base: "appLocalData" };
    await invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
    await invoke("plugin:fs|write_file", { ...at, data: new Uint8Array([1]) });
    let opened = 0;
    for (; opened < ${attempts}; ++opened) {
      try {
        await invoke("plugin:fs|open", { ...at, read: true });
      } catch (error) {
        return { opened, error };
      }
    }
    return { opened };
  })()`, { timeoutMs: 120_000 });
}

/** Checks that the page was refused with the limit's text once it held its share. */
export function refusedAtItsShare(assert, { opened, error }) {
  assert.match(String(error), TOO_MANY_FILES, `the page opened ${opened} files`);
  assert.equal(Number(TOO_MANY_FILES.exec(error)[1]), opened);
}
