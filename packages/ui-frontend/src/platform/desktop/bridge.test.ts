import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, settle } from "../../testing/fakeBridge";
import { BRIDGE_UNAVAILABLE, detectPlatform, invoke, isDesktop, listen, type BridgeEvent } from "./bridge";
import { BRIDGE_GLOBAL } from "./bridgeGlobal";

type Handler = (event: BridgeEvent<unknown>) => void;
type Fake = ReturnType<typeof installFakeBridge>;

/** Counts the calls of each ending function that the fake's listen hands out. */
function countUnlistens(fake: Fake) {
  const listen = fake.bridge.listen;
  const unlisten = vi.fn();
  vi.spyOn(fake.bridge, "listen").mockImplementation(async (event: string, handler: Handler) => {
    unlisten.mockImplementation(await listen(event, handler));
    return unlisten;
  });
  return unlisten;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("detectPlatform", () => {
  it.each([
    ["no window object", undefined, "web"],
    ["a page without the bridge", {}, "web"],
    ["a bridge-like value without invoke", { [BRIDGE_GLOBAL]: { listen() {} } }, "web"],
    ["a null global", { [BRIDGE_GLOBAL]: null }, "web"],
    ["the shell's web view", { [BRIDGE_GLOBAL]: { invoke() {}, listen() {} } }, "desktop"],
  ])("%s gives %s", (_name, win, kind) => {
    if (win !== undefined) vi.stubGlobal("window", win);
    expect(detectPlatform()).toBe(kind);
    expect(isDesktop()).toBe(kind === "desktop");
  });

  it("sees a global that appears after the module was loaded", () => {
    vi.stubGlobal("window", {});
    expect(detectPlatform()).toBe("web");
    installFakeBridge();
    expect(detectPlatform()).toBe("desktop");
  });
});

describe("invoke", () => {
  it("hands the command, its arguments and options to the shell and answers its value", async () => {
    const fake = installFakeBridge({ first_cmd: { ok: 1 }, read_bytes: new Uint8Array([1, 2]) });

    await expect(invoke("first_cmd", { path: "a/b", count: 3 })).resolves.toEqual({ ok: 1 });
    await expect(invoke("read_bytes", { id: 7 }, { rawBytes: true })).resolves.toEqual(new Uint8Array([1, 2]));

    expect(fake.calls).toEqual([
      { cmd: "first_cmd", args: { path: "a/b", count: 3 }, options: undefined },
      { cmd: "read_bytes", args: { id: 7 }, options: { rawBytes: true } },
    ]);
  });

  it("sends an empty argument object when none is given", async () => {
    const fake = installFakeBridge({ self_update_supported: true });
    // Spied on rather than read from the record: the fake itself fills in a missing argument object.
    const sent = vi.spyOn(fake.bridge, "invoke");
    await invoke("self_update_supported");
    expect(sent).toHaveBeenCalledWith("self_update_supported", {}, undefined);
  });

  it.each([
    ["a text from the shell", "Command nope not found", "Command nope not found"],
    ["an Error thrown inside the bridge", new Error("channel closed"), "channel closed"],
    ["an error-like object", { message: "read autosave: gone" }, "read autosave: gone"],
    ["a bare value", 42, "42"],
  ])("rejects with the error text for %s", async (_name, reason, text) => {
    installFakeBridge({
      x: () => {
        throw reason;
      },
    });
    await expect(invoke("x")).rejects.toBe(text);
  });

  it("turns a synchronous throw of the bridge into a rejection", async () => {
    const fake = installFakeBridge();
    vi.spyOn(fake.bridge, "invoke").mockImplementation(() => {
      throw new TypeError("cannot serialise");
    });
    const answer = invoke("x", { a: 1 });
    await expect(answer).rejects.toBe("cannot serialise");
  });

  it("rejects, never throws, outside the desktop shell", async () => {
    vi.stubGlobal("window", {});
    const answer = invoke("x");
    await expect(answer).rejects.toBe(BRIDGE_UNAVAILABLE);
    vi.unstubAllGlobals();
    await expect(invoke("x")).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});

describe("listen", () => {
  it("passes the event name and target and delivers the decoded events", async () => {
    const fake = installFakeBridge();
    const subscribe = vi.spyOn(fake.bridge, "listen");
    const seen: BridgeEvent<{ n: number }>[] = [];
    await listen<{ n: number }>("menu://command", (e) => seen.push(e), { target: { kind: "Window", label: "main" } });

    expect(subscribe).toHaveBeenCalledWith("menu://command", expect.any(Function), {
      target: { kind: "Window", label: "main" },
    });
    fake.emit("menu://command", { n: 1 });
    fake.emit("other", { n: 2 });
    fake.emit("menu://command", { n: 3 });
    expect(seen.map((e) => [e.event, e.payload.n])).toEqual([
      ["menu://command", 1],
      ["menu://command", 3],
    ]);
    expect(seen[0].id).toBe(1);
  });

  // The gate itself (nothing reaches the handler after unlisten, the shell
  // told once) is the injected bridge's: src/bridge-page/pageBridge.test.ts.
  it("ends the subscription in the shell's bridge at once", async () => {
    const fake = installFakeBridge();
    const unlisten = countUnlistens(fake);
    const stop = await listen("tick", vi.fn());
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(fake.listening("tick")).toBe(false);
  });

  it("keeps separate subscriptions independent", async () => {
    const fake = installFakeBridge();
    const a = vi.fn();
    const b = vi.fn();
    const stopA = await listen("tick", a);
    await listen("tick", b);
    stopA();
    await settle();
    fake.emit("tick", 5);
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith(expect.objectContaining({ payload: 5 }));
  });

  it.each([
    ["rejects", () => Promise.reject("window gone")],
    [
      "throws",
      () => {
        throw new Error("window gone");
      },
    ],
  ])("survives a native unlisten that %s", async (_name, nativeUnlisten) => {
    const fake = installFakeBridge();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(fake.bridge, "listen").mockResolvedValueOnce(nativeUnlisten);
    const stop = await listen("tick", vi.fn());
    expect(() => stop()).not.toThrow();
    await settle();
    expect(warn).toHaveBeenCalledWith("unlisten tick: window gone");
  });

  it("rejects with the shell's text when the subscription is refused", async () => {
    const fake = installFakeBridge();
    vi.spyOn(fake.bridge, "listen").mockRejectedValueOnce("plugin:event|listen not allowed");
    await expect(listen("tick", () => {})).rejects.toBe("plugin:event|listen not allowed");
  });

  it("rejects outside the desktop shell", async () => {
    vi.stubGlobal("window", {});
    await expect(listen("tick", () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});
