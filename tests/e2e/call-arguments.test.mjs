// What one call's argument text may cost the shell: a 200 MiB argument of tiny members, sent in
// pieces over the page's own channel, is refused before reading it takes more than a few times
// its size, and the page's calls answer as before afterwards.
import { strict as assert } from "node:assert";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { describe, it } from "node:test";
import { SETTLED, launchApp, programPath } from "./lib/app.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";

const MiB = 1 << 20;
const SIZE = 200 * MiB;

function statusBytes(pid, field) {
  const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(m[1]) * 1024;
}

// Sends `head`, then tiny members ("0":value,"1":value,...) up to `size` characters, then `tail`,
// straight over a client of the page's channel transport of its own, and answers the shell's
// answer. The injected bridge's client is set aside meanwhile and put back before the answer is
// returned, so the page's own calls work again afterwards.
const sendTinyMembers = ({ command, head, value, tail }, size) => `(async () => {
  const t = qt.webChannelTransport;
  const injected = t.onmessage;
  const bridge = await new Promise((r) => new QWebChannel(t, (ch) => r(ch.objects.tlBridge)));
  const id = 1e9;
  const answer = new Promise((resolve) => {
    bridge.answered.connect((callId, ok, json) => { if (callId === id) resolve({ ok, json }); });
  });
  try {
    let piece = ${JSON.stringify(head)};
    let sent = 0;
    let n = 0;
    while (sent + piece.length < ${size} - ${tail.length}) {
      piece += '"' + (n++).toString(36) + '":${value},';
      if (piece.length >= ${1 << 20}) {
        bridge.part(id, piece);
        sent += piece.length;
        piece = "";
        await new Promise((r) => setTimeout(r, 0));
      }
    }
    const last = piece + '"":${value}' + ${JSON.stringify(tail)};
    bridge.invoke(id, ${JSON.stringify(command)}, last, false);
    return { sent: sent + last.length, ...(await answer) };
  } finally {
    t.onmessage = injected;
  }
})()`;

describe("a call's argument text", { skip: noProgram }, () => {
  const cases = [
    // Read as one generic value: every member would be a node of its own.
    { name: "an event payload", command: "plugin:event|emit", head: '{"event":"e2e://big","payload":{', value: "0", tail: "}}", key: "payload" },
    // Read as a map of booleans, by the own command that the menu's check marks use.
    { name: "a map of check marks", command: "sync_menu_check_state", head: '{"seq":1,"checked":{', value: "true", tail: "}}", key: "checked" },
  ];
  for (const c of cases) {
    it(`of 200 MiB of tiny members in ${c.name} is refused within four times its size`, async (t) => {
      // A program of its own: memory that an earlier case freed would hide this one's growth.
      const app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
      t.after(() => app.close());
      await app.waitForPage("!!window.__TESSALOUME_IPC__ && typeof QWebChannel !== 'undefined'");
      const pid = app.child.pid;
      const before = statusBytes(pid, "VmRSS");
      writeFileSync(`/proc/${pid}/clear_refs`, "5"); // the peak starts again from now
      const got = await app.page.evaluate(sendTinyMembers(c, SIZE), { timeoutMs: 240_000 });
      const grown = statusBytes(pid, "VmHWM") - before;
      const ratio = grown / got.sent;
      console.log(`${c.name}: ${(got.sent / MiB).toFixed(0)} MiB of text, the shell grew by ${(grown / MiB).toFixed(0)} MiB (${ratio.toFixed(2)} times)`);
      assert.ok(got.sent >= SIZE - MiB, `sent ${got.sent} characters`);
      assert.equal(got.ok, false, got.json.slice(0, 200));
      assert.match(
        JSON.parse(got.json),
        new RegExp(`^invalid args \`${c.key}\` for command \`${c.command.replace(/[|]/g, "\\|")}\`: the call's arguments hold too many members and elements`),
      );
      assert.ok(ratio < 4, `the shell grew by ${ratio.toFixed(2)} times the text`);

      const after = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_list", {}).then(${SETTLED})`);
      assert.deepEqual(after, { ok: true, value: [] });
    });
  }
});
