// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanAddressBar } from "./authParams";

afterEach(() => window.history.replaceState(null, "", "/"));

describe("cleanAddressBar", () => {
  it.each([
    ["/?code=1#/design/x", "/#/design/x"],
    ["/app?page=2#access_token=a&refresh_token=r&tab=3", "/app?page=2#tab=3"],
    ["/app?page=2#/sketchpad", "/app?page=2#/sketchpad"],
  ])("%s becomes %s in the same history entry", (address, cleaned) => {
    window.history.replaceState({ kept: true }, "", address);
    const entries = window.history.length;
    cleanAddressBar();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(cleaned);
    expect(window.history.length).toBe(entries);
    expect(window.history.state).toEqual({ kept: true });
  });
});
