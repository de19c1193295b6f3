import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HomePage } from "./HomePage";
import { installFakeBridge } from "./testing/fakeBridge";
import { appVersion } from "./version";

afterEach(() => vi.unstubAllGlobals());

describe("HomePage", () => {
  it.each([
    ["web", false],
    ["desktop", true],
  ])("shows the product name and version (%s)", (kind, inShell) => {
    if (inShell) installFakeBridge();
    const html = renderToStaticMarkup(<HomePage />);
    expect(html).toContain(">Tessaloume</h1>");
    expect(html).toContain(`Version ${appVersion()}`);
    expect(html).toContain(`data-platform="${kind}"`);
  });
});
