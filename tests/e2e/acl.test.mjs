// The access check as the page meets it: what the app's own page may call of the framework and
// plugins, and that a remote page shown in the window can call nothing.
import { strict as assert } from "node:assert";
import { openRemotePage } from "./lib/remote.mjs";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { SETTLED } from "./lib/app.mjs";
import { useApp } from "./lib/fixture.mjs";

const fixture = useApp(fileURLToPath(import.meta.url));

async function pageReady() {
  const { app } = fixture;
  await app.waitForPage("document.readyState === 'complete' && !!window.__TESSALOUME_IPC__");
  return app;
}

const refused = (cmd) => ({ ok: false, error: `Command ${cmd} not allowed by ACL` });
const unavailable = (plugin) => ({ ok: false, error: `the ${plugin} plugin is not available in this build` });

describe("the app's own page", () => {
  it("reaches the updater and the restart once the set-up step has run", async () => {
    const app = await pageReady();
    // Past the access check the updater asks the configured (placeholder) host; restarting is
    // driven in updater.test.mjs.
    const check = await app.invoke("plugin:updater|check", {});
    assert.notDeepEqual(check, refused("plugin:updater|check"));
    assert.match(String(check.error), /^update check failed: /);
  });

  it("is refused what the grant leaves out", async () => {
    const app = await pageReady();
    for (const cmd of [
      "plugin:clipboard-manager|write_text",
      "plugin:process|exit",
      "plugin:shell|execute",
      "plugin:window|set_size",
      "plugin:window|close",
      "plugin:fs|remove",
      "plugin:sign-in-sheet|start",
      "plugin:sign-in-sheet|apple",
    ]) {
      assert.deepEqual(await app.invoke(cmd, {}), refused(cmd), cmd);
    }
  });

  it("passes the check for what the grant holds", async () => {
    const app = await pageReady();
    // The plugins answer for themselves: an empty clipboard, a call without its address.
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|read_text", {}), {
      ok: false,
      error: "read clipboard: the clipboard holds no text",
    });
    assert.deepEqual(await app.invoke("plugin:shell|open", { path: "https://example.com/" }), {
      ok: false,
      error: "invalid args `url` for command `plugin:shell|open`: command plugin:shell|open missing required key url",
    });
    assert.equal((await app.invoke("cli_status", {})).ok, true);
  });
});

// Last in the file: it navigates the window away from the app's own page.
describe("a remote page in the window", () => {
  it("can call no granted command and none of the program's own", async () => {
    const app = await pageReady();
    const { url: remote, close } = await openRemotePage(app);
    try {
      // The bridge is there on any page; the native side tells the page's origin apart.
      assert.equal(await app.page.evaluate("!!window.__TESSALOUME_IPC__"), true);
      for (const cmd of [
        "plugin:updater|check",
        "plugin:window|set_title",
        "plugin:shell|open",
        "plugin:http|fetch",
        "plugin:fs|write_file",
        "plugin:clipboard-manager|read_text",
        "cli_status",
        "cli_install",
        "self_update_supported",
      ]) {
        const answer = await app.page.evaluate(
          `window.__TESSALOUME_IPC__.invoke(${JSON.stringify(cmd)}, {}).then(${SETTLED})`,
        );
        assert.deepEqual(answer, refused(cmd), `${cmd} from ${remote}`);
      }
    } finally {
      close();
      const back = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
      await app.page.send("Page.navigate", { url: "tlapp://localhost/index.html" });
      await back;
    }
  });
});
