import { describe, expect, it, vi } from "vitest";
import { consumeSessionHandoff, handoffTokens, hasAuthParams, stripAuthParams } from "./authParams";
import { classifyDeepLink } from "./classify";
import { embroideryExtensionOf } from "./extensions";

describe("classifyDeepLink", () => {
  it.each([
    ["file:///C:/Designs/Flower%20A.VEMB", { kind: "open-project", path: "/C:/Designs/Flower A.VEMB" }],
    ["file:///C:/Designs/Flower%20A.TLF", { kind: "open-font", path: "/C:/Designs/Flower A.TLF" }],
    ["file:///C:/Designs/Flower%20A.PES", { kind: "open-embroidery", path: "/C:/Designs/Flower A.PES" }],
    ["file:///home/u/rose.10O", { kind: "open-embroidery", path: "/home/u/rose.10O" }],
    ["file:///C:/Designs/Flower%20A.jpg", { kind: "unrelated" }],
    ["file:///tmp/bad%E0%A4%A.vemb", { kind: "unrelated" }], // malformed escape opens nothing
    ["not an address", { kind: "unrelated" }],
    ["tessaloume://auth-callback?error=access_denied#error_description=Nope", { kind: "error", code: "access_denied", description: "Nope" }],
    ["tessaloume://auth-callback#error_description=Only%20text", { kind: "error", code: null, description: "Only text" }],
    // The fragment names the key (empty), so the query's value is not consulted.
    ["tessaloume://auth-callback?error=q#error=", { kind: "unrelated" }],
    ["tessaloume://auth-callback#access_token=a&refresh_token=r", { kind: "implicit", accessToken: "a", refreshToken: "r" }],
    [
      "tessaloume://auth-callback#access_token=a&refresh_token=r&provider_refresh_token=p",
      { kind: "implicit", accessToken: "a", refreshToken: "r", providerRefreshToken: "p" },
    ],
    ["tessaloume://auth-callback#access_token=a", { kind: "unrelated" }],
    ["tessaloume://auth-callback?code=c1#access_token=a", { kind: "pkce", code: "c1" }],
    ["tessaloume://auth-callback?access_token=a&refresh_token=r", { kind: "unrelated" }], // tokens only count in the fragment
    ["tessaloume://auth-callback#code=c1", { kind: "unrelated" }], // a code only counts in the query
    ["tessaloume://auth-callback?code=", { kind: "unrelated" }],
  ])("%s", (address, expected) => {
    expect(classifyDeepLink(address)).toEqual(expected);
  });
});

describe("embroideryExtensionOf", () => {
  it.each([
    ["rose.PES", "pes"],
    ["a.b.dst", "dst"],
    ["rose", null],
    ["rose.", null],
    ["rose.png", null],
    ["x.10o", "10o"],
  ])("%s gives %s", (name, ext) => expect(embroideryExtensionOf(name)).toBe(ext));
});

describe("hasAuthParams and stripAuthParams", () => {
  it.each([
    ["https://app.example/p#sb=access_token%3Dx", true, "https://app.example/p"],
    ["https://app.example/p#sb=%23view%3D2&sb=access_token%3Dx", true, "https://app.example/p#sb=%23view%3D2"],
    ["https://app.example/p#sb=view%3D2&keep=1&access_token=x", true, "https://app.example/p#keep=1&sb=view%3D2"],
    ["https://app.example/p?code=1&page=2", true, "https://app.example/p?page=2"],
    ["https://app.example/p?page=2#tab=3", false, "https://app.example/p?page=2#tab=3"],
    ["https://app.example/p#", false, "https://app.example/p#"],
    // A route in the fragment is a path, not pairs: only the query loses its keys.
    ["https://app.test/?code=1#/design/x", true, "https://app.test/#/design/x"],
    ["https://app.test/?page=2&error=e#/design/a b", true, "https://app.test/?page=2#/design/a b"],
    ["https://app.test/#/share/s1&access_token=a", false, "https://app.test/#/share/s1&access_token=a"],
  ])("%s", (address, has, stripped) => {
    expect(hasAuthParams(address)).toBe(has);
    expect(stripAuthParams(address)).toBe(stripped);
  });
});

describe("handoffTokens", () => {
  it.each([
    ["#", null],
    ["#access_token=a&refresh_token=r", null], // no handoff type
    ["#access_token=a&refresh_token=r&type=handoff", { accessToken: "a", refreshToken: "r" }],
    ["#access_token=a&type=handoff", { accessToken: "a", refreshToken: null }],
    ["#sb=access_token%3Dn%26refresh_token%3Dnr", { accessToken: "n", refreshToken: "nr" }],
    ["#refresh_token=outer&sb=x%3D1&sb=access_token%3Dn", { accessToken: "n", refreshToken: "outer" }],
    ["#sb=x%3D1", null],
  ])("%s", (fragment, expected) => expect(handoffTokens(fragment)).toEqual(expected));
});

describe("consumeSessionHandoff", () => {
  const input = (href: string, setSession = vi.fn(async (): Promise<{ error: unknown }> => ({ error: null }))) => ({
    href,
    pathname: "/app",
    search: "?x=1",
    setSession,
    replaceState: vi.fn(),
  });

  it("sets the session from both tokens and drops the fragment", async () => {
    const i = input("https://a.example/app?x=1#access_token=a&refresh_token=r&type=handoff");
    await expect(consumeSessionHandoff(i)).resolves.toBe("consumed");
    expect(i.setSession).toHaveBeenCalledWith({ accessToken: "a", refreshToken: "r" });
    expect(i.replaceState).toHaveBeenCalledWith("/app?x=1");
  });

  it("without a refresh token sets no session but still drops the fragment", async () => {
    const i = input("https://a.example/app#access_token=a&type=handoff");
    await expect(consumeSessionHandoff(i)).resolves.toBe("cleared");
    expect(i.setSession).not.toHaveBeenCalled();
    expect(i.replaceState).toHaveBeenCalledWith("/app?x=1");
  });

  it.each([
    ["an error answer", async () => ({ error: { message: "no" } })],
    ["a throw", async () => Promise.reject(new Error("down"))],
  ])("a refused session (%s) is cleared", async (_name, setSession: () => Promise<{ error: unknown }>) => {
    const i = input("https://a.example/app#access_token=a&refresh_token=r&type=handoff", vi.fn(setSession));
    await expect(consumeSessionHandoff(i)).resolves.toBe("cleared");
    expect(i.replaceState).toHaveBeenCalledTimes(1);
  });

  it("touches nothing without hand-off tokens", async () => {
    const i = input("https://a.example/app#tab=2");
    await expect(consumeSessionHandoff(i)).resolves.toBe("none");
    expect(i.replaceState).not.toHaveBeenCalled();
  });
});
