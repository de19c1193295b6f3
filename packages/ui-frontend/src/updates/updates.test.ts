import { describe, expect, it, vi } from "vitest";
import { isNewerVersion, parseSemver } from "./semver";
import { fetchUpdateInfo, parseUpdateManifest } from "./updateManifest";
import { UPDATE_MANIFEST_URL } from "../settings/buildSettings";
import { fetchLicensesText } from "./licenses";

describe("parseSemver", () => {
  it.each([
    [" 1.10.0 ", [1, 10, 0]],
    ["0.0.0", [0, 0, 0]],
    ["v1.5.0", null],
    ["1.5", null],
    ["1.5.0-beta", null],
    ["1..5", null],
    ["1.5.0.1", null],
    ["", null],
  ])("%j gives %j", (text, parsed) => expect(parseSemver(text)).toEqual(parsed));
});

describe("isNewerVersion", () => {
  it.each([
    ["1.5.0", "1.10.0", true],
    ["1.5.0", "2.0.0", true],
    ["1.5.0", "1.5.1", true],
    ["1.5.0", "1.5.0", false],
    ["1.5.0", "1.4.9", false],
    ["2.0.0", "1.99.99", false],
    ["1.5", "1.6.0", false],
    ["1.5.0", "latest", false],
  ])("(%s, %s) is %s", (current, candidate, newer) => expect(isNewerVersion(current, candidate)).toBe(newer));
});

describe("parseUpdateManifest", () => {
  it.each([
    [{ version: "1.6.0", url: "https://d.example/1.6.0" }, { version: "1.6.0", url: "https://d.example/1.6.0" }],
    [{ version: "1.6.0", url: "https://d.example/", notes: "Faster", extra: 1 }, { version: "1.6.0", url: "https://d.example/", notes: "Faster" }],
    [{ version: "1.6.0", url: "http://d.example/" }, null],
    [{ version: "1.6", url: "https://d.example/" }, null],
    [{ version: "1.6.0", url: "not an address" }, null],
    [{ version: "1.6.0", url: "https://d.example/", notes: 3 }, null],
    [null, null],
    ["1.6.0", null],
  ])("%j", (value, manifest) => expect(parseUpdateManifest(value)).toEqual(manifest));
});

describe("fetchUpdateInfo", () => {
  const respond = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

  it("asks the manifest address without any cache and answers a newer manifest", async () => {
    const fetch = respond(200, JSON.stringify({ version: "1.6.0", url: "https://d.example/" }));
    await expect(fetchUpdateInfo("1.5.0", fetch)).resolves.toEqual({ version: "1.6.0", url: "https://d.example/" });
    expect(fetch).toHaveBeenCalledWith(UPDATE_MANIFEST_URL, { method: "GET", cache: "no-store" });
  });

  it.each([
    ["a 500", respond(500, "{}")],
    ["unparsable JSON", respond(200, "{nope")],
    ["the same version", respond(200, JSON.stringify({ version: "1.5.0", url: "https://d.example/" }))],
    ["an invalid manifest", respond(200, JSON.stringify({ version: "9.0.0", url: "ftp://d.example/" }))],
    ["a network failure", vi.fn(async () => Promise.reject(new TypeError("offline")))],
  ])("answers null for %s", async (_name, fetch) => {
    await expect(fetchUpdateInfo("1.5.0", fetch, "https://d.example/latest.json")).resolves.toBeNull();
  });
});

describe("fetchLicensesText", () => {
  it("reads /licenses.txt of the own origin and names the status on failure", async () => {
    const fetch = vi.fn(async () => new Response("MIT", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    try {
      await expect(fetchLicensesText()).resolves.toBe("MIT");
      expect(fetch).toHaveBeenCalledWith("/licenses.txt");
      fetch.mockResolvedValueOnce(new Response("", { status: 404 }));
      await expect(fetchLicensesText()).rejects.toThrow("HTTP 404");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
