import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_UNAVAILABLE, detectPlatform, invoke, isDesktop, listen, type BridgeEvent } from "./bridge";

type Handler = (event: BridgeEvent<unknown>) => void;

/** A stand-in for the shell's injected global that records every call. */
function fakeBridge() {
  const handlers = new Map<number, { event: string; handler: Handler }>();
  let nextId = 1;
  const fake = {
    invoke: vi.fn<(cmd: string, args?: unknown, options?: unknown) => Promise<unknown>>(),
    listen: vi.fn(async (event: string, handler: Handler, _options?: unknown) => {
      const id = nextId++;
      handlers.set(id, { event, handler });
      return unlisten.bind(null, id);
    }),
    emit(event: string, payload: unknown) {
      for (const [id, h] of handlers) if (h.event === event) h.handler({ event, id, payload });
    },
    handlers,
  };
  const unlisten = vi.fn((id: number) => {
    handlers.delete(id);
  });
  vi.stubGlobal("window", { __TESSALOUME_IPC__: fake });
  return { fake, unlisten };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("detectPlatform", () => {
  it.each([
    ["no window object", undefined, "web"],
    ["a page without the bridge", {}, "web"],
    ["a bridge-like value without invoke", { __TESSALOUME_IPC__: { listen() {} } }, "web"],
    ["a null global", { __TESSALOUME_IPC__: null }, "web"],
    ["the shell's web view", { __TESSALOUME_IPC__: { invoke() {}, listen() {} } }, "desktop"],
  ])("%s gives %s", (_name, win, kind) => {
    if (win !== undefined) vi.stubGlobal("window", win);
    expect(detectPlatform()).toBe(kind);
    expect(isDesktop()).toBe(kind === "desktop");
  });

  it("sees a global that appears after the module was loaded", () => {
    vi.stubGlobal("window", {});
    expect(detectPlatform()).toBe("web");
    fakeBridge();
    expect(detectPlatform()).toBe("desktop");
  });
});

describe("invoke", () => {
  it("hands the command, its arguments and options to the shell and answers its value", async () => {
    const { fake } = fakeBridge();
    fake.invoke.mockResolvedValueOnce({ ok: 1 }).mockResolvedValueOnce(new Uint8Array([1, 2]));

    await expect(invoke("first_cmd", { path: "a/b", count: 3 })).resolves.toEqual({ ok: 1 });
    await expect(invoke("read_bytes", { id: 7 }, { rawBytes: true })).resolves.toEqual(new Uint8Array([1, 2]));

    expect(fake.invoke.mock.calls).toEqual([
      ["first_cmd", { path: "a/b", count: 3 }, undefined],
      ["read_bytes", { id: 7 }, { rawBytes: true }],
    ]);
  });

  it("sends an empty argument object when none is given", async () => {
    const { fake } = fakeBridge();
    fake.invoke.mockResolvedValue(true);
    await invoke("self_update_supported");
    expect(fake.invoke).toHaveBeenCalledWith("self_update_supported", {}, undefined);
  });

  it.each([
    ["a text from the shell", "Command nope not found", "Command nope not found"],
    ["an Error thrown inside the bridge", new Error("channel closed"), "channel closed"],
    ["an error-like object", { message: "read autosave: gone" }, "read autosave: gone"],
    ["a bare value", 42, "42"],
  ])("rejects with the error text for %s", async (_name, reason, text) => {
    const { fake } = fakeBridge();
    fake.invoke.mockRejectedValue(reason);
    await expect(invoke("x")).rejects.toBe(text);
  });

  it("turns a synchronous throw of the bridge into a rejection", async () => {
    const { fake } = fakeBridge();
    fake.invoke.mockImplementation(() => {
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
    const { fake } = fakeBridge();
    const seen: BridgeEvent<{ n: number }>[] = [];
    await listen<{ n: number }>("menu://command", (e) => seen.push(e), { target: { kind: "Window", label: "main" } });

    expect(fake.listen).toHaveBeenCalledWith("menu://command", expect.any(Function), {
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
    const { fake, unlisten } = fakeBridge();
    const stop = await listen("tick", vi.fn());
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(fake.handlers.size).toBe(0);
  });

  it("keeps separate subscriptions independent", async () => {
    const { fake } = fakeBridge();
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
    const { fake } = fakeBridge();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.listen.mockResolvedValueOnce(nativeUnlisten);
    const stop = await listen("tick", vi.fn());
    expect(() => stop()).not.toThrow();
    await settle();
    expect(warn).toHaveBeenCalledWith("unlisten tick: window gone");
  });

  it("rejects with the shell's text when the subscription is refused", async () => {
    const { fake } = fakeBridge();
    fake.listen.mockRejectedValueOnce("plugin:event|listen not allowed");
    await expect(listen("tick", () => {})).rejects.toBe("plugin:event|listen not allowed");
  });

  it("rejects outside the desktop shell", async () => {
    vi.stubGlobal("window", {});
    await expect(listen("tick", () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});
