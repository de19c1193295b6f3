import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, settle } from "../../../testing/fakeBridge";
import { createDesktopPlatform } from "../desktopPlatform";

afterEach(() => vi.unstubAllGlobals());

const SCOPE_REFUSAL = "url not allowed on the configured scope: https://elsewhere.example/x";

// Each entry answers one body read: one buffer, or the pieces a byte answer came in.
function httpBridge(chunks: (Uint8Array | Uint8Array[])[], answer: Partial<Record<string, unknown>> = {}) {
  const queue = [...chunks];
  return installFakeBridge({
    "plugin:http|fetch": 7,
    "plugin:http|fetch_send": {
      status: 200,
      statusText: "OK",
      url: "https://api.example/v1",
      headers: [
        ["content-type", "application/json"],
        ["x-bad", "line\nbreak"],
      ],
      rid: 8,
      ...answer,
    },
    "plugin:http|fetch_read_body": () => queue.shift() ?? new Uint8Array(),
    "plugin:http|fetch_cancel": null,
    "plugin:http|fetch_cancel_body": null,
  });
}

describe("httpFetch on the desktop", () => {
  it("sends method, headers and body, and streams the body, piece by piece, until an empty chunk", async () => {
    const text = new TextEncoder();
    const bridge = httpBridge([[text.encode('{"a":'), text.encode("1")], text.encode("}")]);
    const response = await createDesktopPlatform().httpFetch("https://api.example/v1", {
      method: "POST",
      headers: { "X-Key": "k" },
      body: "hello",
      cache: "no-store",
    });
    const { clientConfig } = bridge.callsOf("plugin:http|fetch")[0].args as { clientConfig: Record<string, unknown> };
    expect(clientConfig).toMatchObject({ method: "POST", url: "https://api.example/v1", redirect: "follow" });
    expect(Object.fromEntries(clientConfig.headers as [string, string][])).toMatchObject({
      "x-key": "k",
      "cache-control": "no-cache",
      pragma: "no-cache",
    });
    expect(clientConfig.data).toEqual(new TextEncoder().encode("hello"));
    expect(response.status).toBe(200);
    expect(response.url).toBe("https://api.example/v1");
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(await response.json()).toEqual({ a: 1 });
    expect(bridge.callsOf("plugin:http|fetch_read_body").every((c) => (c.options as { rawPieces: boolean }).rawPieces)).toBe(
      true,
    );
  });

  it("keeps two body reads in flight, takes their chunks in the order asked, and stops at the end", async () => {
    const bridge = httpBridge([]);
    const reads: ((chunk: Uint8Array) => void)[] = [];
    bridge.on("plugin:http|fetch_read_body", () => new Promise<Uint8Array>((resolve) => reads.push(resolve)));
    const response = await createDesktopPlatform().httpFetch("https://api.example/v1");
    const reader = response.body!.getReader();
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    await settle();
    expect(reads).toHaveLength(2);
    // The later read answers first: its chunk still comes second.
    reads[1](new Uint8Array([3]));
    reads[0](new Uint8Array([1, 2]));
    expect((await reader.read()).value).toEqual(new Uint8Array([1, 2]));
    expect((await reader.read()).value).toEqual(new Uint8Array([3]));
    await vi.waitFor(() => expect(reads).toHaveLength(4));
    await settle();
    expect(reads).toHaveLength(4);
    reads[2](new Uint8Array());
    expect((await reader.read()).done).toBe(true);
    // The read still out after the end is not waited for, and none follows it.
    reads[3](new Uint8Array());
    await settle();
    expect(bridge.callsOf("plugin:http|fetch_read_body")).toHaveLength(4);
  });

  it("fails with the plugin's refusal for an address outside the patterns; a GET sends no body", async () => {
    const bridge = installFakeBridge({
      "plugin:http|fetch": () => {
        throw SCOPE_REFUSAL;
      },
    });
    await expect(createDesktopPlatform().httpFetch("https://elsewhere.example/x")).rejects.toBe(SCOPE_REFUSAL);
    const { clientConfig } = bridge.callsOf("plugin:http|fetch")[0].args as { clientConfig: Record<string, unknown> };
    expect(clientConfig).toMatchObject({ method: "GET", data: null });
  });

  it("cancels the request when aborted while waiting for the answer", async () => {
    const bridge = httpBridge([]);
    let answer!: (value: unknown) => void;
    bridge.on("plugin:http|fetch_send", () => new Promise((resolve) => (answer = resolve)));
    const controller = new AbortController();
    const pending = createDesktopPlatform().httpFetch("https://api.example/v1", { signal: controller.signal });
    await vi.waitFor(() => expect(bridge.callsOf("plugin:http|fetch_send")).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(bridge.callsOf("plugin:http|fetch_cancel")[0].args).toEqual({ rid: 7 });
    answer({ status: 200, statusText: "OK", url: "", headers: [], rid: 8 });
    await settle();
    expect(bridge.callsOf("plugin:http|fetch_cancel_body")[0].args).toEqual({ rid: 8 });
  });

  it("cancels the body when aborted while reading, and when the reader cancels", async () => {
    const bridge = httpBridge([new Uint8Array([1]), new Uint8Array([2])]);
    const controller = new AbortController();
    const response = await createDesktopPlatform().httpFetch("https://api.example/v1", { signal: controller.signal });
    const reader = response.body!.getReader();
    expect((await reader.read()).value).toEqual(new Uint8Array([1]));
    controller.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: "AbortError" });
    expect(bridge.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(1);

    const second = await createDesktopPlatform().httpFetch("https://api.example/v1");
    await second.body!.cancel();
    expect(bridge.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(2);
  });

  it("refuses at once when the signal is already aborted", async () => {
    const bridge = httpBridge([]);
    await expect(
      createDesktopPlatform().httpFetch("https://api.example/v1", { signal: AbortSignal.abort() }),
    ).rejects.toMatchObject({ name: "AbortError" });
    expect(bridge.calls).toHaveLength(0);
  });

  it("gives a bodyless response for 204 and frees its body", async () => {
    const bridge = httpBridge([], { status: 204, statusText: "No Content" });
    const response = await createDesktopPlatform().httpFetch("https://api.example/v1");
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
    expect(bridge.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(1);
  });
});
