import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HomePage } from "./HomePage";
import { appVersion } from "./version";

afterEach(() => vi.unstubAllGlobals());

describe("HomePage", () => {
  it.each([
    ["web", undefined],
    ["desktop", { __TESSALOUME_IPC__: { invoke() {}, listen() {} } }],
  ])("shows the product name and version (%s)", (kind, win) => {
    if (win) vi.stubGlobal("window", win);
    const html = renderToStaticMarkup(<HomePage />);
    expect(html).toContain(">Tessaloume</h1>");
    expect(html).toContain(`Version ${appVersion()}`);
    expect(html).toContain(`data-platform="${kind}"`);
  });
});
