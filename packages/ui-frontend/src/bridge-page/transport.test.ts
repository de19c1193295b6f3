import { describe, expect, it } from "vitest";
import { MAX_MESSAGE_CHARS, MESSAGE_TOO_LARGE, boundTransport } from "./transport";

describe("the page channel's transport", () => {
  it("takes the browser's away, sends through a bound and cannot be put back", () => {
    const sent: string[] = [];
    const real = { send: (d: string) => void sent.push(d), onmessage: null };
    const g: { qt?: { webChannelTransport?: unknown } } = { qt: { webChannelTransport: real } };
    const t = boundTransport(g)!;
    expect(g.qt!.webChannelTransport).toBe(t);
    expect(t).not.toBe(real);
    t.send("x".repeat(MAX_MESSAGE_CHARS));
    expect(() => t.send("x".repeat(MAX_MESSAGE_CHARS + 1))).toThrow(MESSAGE_TOO_LARGE);
    expect(sent.map((s) => s.length)).toEqual([MAX_MESSAGE_CHARS]);
    expect(() => {
      "use strict";
      (t as { send: unknown }).send = real.send;
    }).toThrow();
    expect(() => delete g.qt).toThrow();
    expect(Object.isFrozen(g.qt)).toBe(true);
  });

  it("waits while the browser has none", () => {
    expect(boundTransport({})).toBeNull();
  });
});
