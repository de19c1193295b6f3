// What one call's argument text may cost the shell: a 200 MiB argument of tiny members, sent in
// pieces over the page's own channel, is refused before reading it takes more than a few times
// its size, and the page's calls answer as before afterwards. What a page sends ahead in pieces
// for calls it does not make is bounded per document.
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

// A program of its own for a case: memory that an earlier case freed would hide this one's growth.
async function ownProgram(t) {
  const app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
  t.after(() => app.close());
  await app.waitForPage("!!window.__TESSALOUME_IPC__ && typeof QWebChannel !== 'undefined'");
  return app;
}

// The peak starts again from now; answers what the shell has grown by at most since then.
function growthFromNow(pid) {
  const before = statusBytes(pid, "VmRSS");
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  return () => statusBytes(pid, "VmHWM") - before;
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
      const app = await ownProgram(t);
      const growth = growthFromNow(app.child.pid);
      const got = await app.page.evaluate(sendTinyMembers(c, SIZE), { timeoutMs: 240_000 });
      const grown = growth();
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

// A client of the page's channel transport of its own, kept as window.__ahead: `part` sends a
// piece, `settle` returns once the shell has taken everything sent before, `answers` holds what
// came back by call id, and `restore` gives the transport back to the injected bridge.
const AHEAD_CLIENT = `(async () => {
  const t = qt.webChannelTransport;
  const injected = t.onmessage;
  const bridge = await new Promise((r) => new QWebChannel(t, (ch) => r(ch.objects.tlBridge)));
  const answers = {};
  bridge.answered.connect((id, ok, json) => { answers[id] = { ok, json: JSON.parse(json) }; });
  let pings = 0;
  const settle = async () => {
    const id = 2e9 + pings++;
    bridge.invoke(id, "no_such_command", "{}", false);
    while (!answers[id]) await new Promise((r) => setTimeout(r, 1));
  };
  window.__ahead = { bridge, answers, settle, piece: "x".repeat(${MiB}), restore: () => { t.onmessage = injected; } };
  return true;
})()`;

// Pieces of 1 MiB for four calls the page does not make, 256 MiB each until one is refused.
const FOUR_CALLS_AHEAD = `(async () => {
  const { bridge, answers, settle, piece } = window.__ahead;
  let sent = 0;
  for (let k = 0; k < 4; k++) {
    const id = 1e9 + k;
    for (let i = 0; i < 256 && !answers[id]; i++) {
      bridge.part(id, piece);
      sent += piece.length;
      if (i % 16 === 15 || k >= 2) await settle();
    }
  }
  return { sent, answers: [0, 1, 2, 3].map((k) => answers[1e9 + k] ?? null) };
})()`;

// The first of them made, then a piece for a fifth; what the two heard.
const FIRST_MADE = `(async () => {
  const { bridge, answers, settle, piece, restore } = window.__ahead;
  bridge.invoke(1e9, "no_such_command", "", false);
  bridge.part(1e9 + 4, piece);
  await settle();
  restore();
  return [answers[1e9] ?? null, answers[1e9 + 4] ?? null];
})()`;

describe("argument pieces sent ahead of calls", { skip: noProgram }, () => {
  it("are held to 512 MiB per document across calls, refused at the first piece past it", async (t) => {
    const app = await ownProgram(t);
    await app.page.evaluate(AHEAD_CLIENT);
    const growth = growthFromNow(app.child.pid);
    const got = await app.page.evaluate(FOUR_CALLS_AHEAD, { timeoutMs: 240_000 });
    const grown = growth();
    console.log(`${(got.sent / MiB).toFixed(0)} MiB of pieces sent ahead, the shell grew by ${(grown / MiB).toFixed(0)} MiB`);
    const refusal = { ok: false, json: "the bytes sent ahead of calls not yet made would pass 512 MiB, the most a page may hold" };
    assert.deepEqual(got.answers, [null, null, refusal, refusal]);
    assert.ok(grown < 600 * MiB, `the shell grew by ${(grown / MiB).toFixed(0)} MiB`);

    // A call made gives its share back.
    const [first, fifth] = await app.page.evaluate(FIRST_MADE, { timeoutMs: 60_000 });
    assert.equal(first.ok, false);
    assert.notDeepEqual(first, refusal, "the first call is made with its pieces");
    assert.equal(fifth, null);
    const after = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_list", {}).then(${SETTLED})`);
    assert.deepEqual(after, { ok: true, value: [] });
  });
});

// A call of 100 MiB in one message, as a page script would send it on the channel's transport
// itself; answers whether it went and what a page script can see of the transport.
const ONE_MESSAGE = `(async () => {
  const t = qt.webChannelTransport;
  const injected = t.onmessage;
  const bridge = await new Promise((r) => new QWebChannel(t, (ch) => r(ch.objects.tlBridge)));
  const text = '{"pad":"' + "x".repeat(${100 * MiB}) + '"}';
  let sent;
  try {
    bridge.invoke(1e9, "autosave_list", text, false);
    sent = "sent";
  } catch (e) {
    sent = String(e.message);
  } finally {
    t.onmessage = injected;
  }
  return { sent, members: Object.getOwnPropertyNames(t).sort(), replaced: delete window.qt };
})()`;

describe("one message on the page channel's transport", { skip: noProgram }, () => {
  it("of 100 MiB is not sent, and the shell does not grow for it", async (t) => {
    const app = await ownProgram(t);
    const growth = growthFromNow(app.child.pid);
    const got = await app.page.evaluate(ONE_MESSAGE, { timeoutMs: 120_000 });
    // What was sent has reached the shell once a later call is answered.
    const after = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_list", {}).then(${SETTLED})`, { timeoutMs: 120_000 });
    const grown = growth();
    console.log(`one message of 100 MiB: ${got.sent}; the shell grew by ${(grown / MiB).toFixed(0)} MiB`);
    assert.deepEqual(got, { sent: "the message is larger than the page channel carries", members: ["onmessage", "send"], replaced: false });
    assert.ok(grown < 4 * 100 * MiB, `the shell grew by ${(grown / MiB).toFixed(0)} MiB`);
    assert.deepEqual(after, { ok: true, value: [] });
  });
});
