import { afterEach, describe, expect, it, vi } from "vitest";
import {
  APPLE_SIGN_IN_PENDING_KEY,
  APPLE_TOKEN_ENDPOINT,
  appleFullName,
  appleIsNewestIdentity,
  isAppleSignInPending,
  markAppleSignInPending,
  maybeStoreAppleToken,
  providerRefreshTokenFromUrl,
  storeAppleToken,
  type AppleTokenDeps,
} from "./appleSignIn";
import type { BackendClient } from "./backendClient";
import { brokenStorage, memoryStorage } from "./testStorage";

afterEach(() => vi.restoreAllMocks());

const MINUTE = 60_000;
const NOW = 1_800_000_000_000;

describe("the Apple pending marker", () => {
  it.each([
    ["just written", 0, true],
    ["15 minutes ago", 15 * MINUTE, true],
    ["15 minutes and 1 ms ago", 15 * MINUTE + 1, false],
    ["in the future", -1, false],
  ])("written %s: pending is %s", (_name, age, pending) => {
    const storage = memoryStorage();
    markAppleSignInPending(storage, NOW - age);
    expect(storage.getItem(APPLE_SIGN_IN_PENDING_KEY)).toBe(String(NOW - age));
    expect(isAppleSignInPending(storage, NOW)).toBe(pending);
  });

  it.each([["not a number", "soon"], ["empty", ""]])("a marker that is %s is not pending", (_n, text) => {
    expect(isAppleSignInPending(memoryStorage({ [APPLE_SIGN_IN_PENDING_KEY]: text }), NOW)).toBe(false);
  });

  it("swallows storage failures and does nothing without storage", () => {
    expect(() => markAppleSignInPending(brokenStorage(), NOW)).not.toThrow();
    expect(isAppleSignInPending(brokenStorage(), NOW)).toBe(false);
    expect(isAppleSignInPending(null, NOW)).toBe(false);
  });
});

describe("appleIsNewestIdentity", () => {
  const apple = (at?: string) => ({ provider: "apple", last_sign_in_at: at });
  const google = (at?: string) => ({ provider: "google", last_sign_in_at: at });
  it.each([
    ["only Apple with a time", [apple("2026-01-02T00:00:00Z")], true],
    ["only Apple without a time", [apple()], false],
    ["no Apple identity", [google("2026-01-02T00:00:00Z")], false],
    ["Google signed in earlier", [apple("2026-01-02T00:00:00Z"), google("2026-01-01T00:00:00Z")], true],
    ["Google signed in later", [apple("2026-01-02T00:00:00Z"), google("2026-01-03T00:00:00Z")], false],
    ["Google at the same moment", [apple("2026-01-02T00:00:00Z"), google("2026-01-02T00:00:00Z")], false],
    ["Google without a time", [apple("2026-01-02T00:00:00Z"), google()], false],
    ["none", [], false],
  ])("%s: %s", (_name, identities, newest) => expect(appleIsNewestIdentity(identities)).toBe(newest));
});

describe("storeAppleToken", () => {
  type Step = number | "network";
  function deps(steps: Step[], { token = "t1" as string | null, refreshed = "t2" as string | null } = {}) {
    const calls: { url: string; init: RequestInit }[] = [];
    const delay = vi.fn(async (_ms: number) => {});
    const d: AppleTokenDeps = {
      fetchImpl: vi.fn(async (url: string, init: RequestInit) => {
        calls.push({ url, init });
        const step = steps.shift();
        if (step === "network" || step === undefined) throw new TypeError("Failed to fetch");
        return { status: step };
      }),
      getAccessToken: vi.fn(async () => token),
      refreshAccessToken: vi.fn(async () => refreshed),
      delay,
    };
    return { d, calls, delay };
  }
  const body = { refreshToken: "apple-r" };

  it("posts the body with the bearer token, marked to outlive the page", async () => {
    const { d, calls } = deps([200]);
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "stored" });
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe(APPLE_TOKEN_ENDPOINT);
    expect(calls[0].init).toMatchObject({
      method: "POST",
      headers: { authorization: "Bearer t1", "content-type": "application/json" },
      body: JSON.stringify(body),
      keepalive: true,
    });
  });

  it("401 then 200 after one refresh is stored, with the new token", async () => {
    const { d, calls, delay } = deps([401, 200]);
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "stored" });
    expect((calls[1].init.headers as Record<string, string>).authorization).toBe("Bearer t2");
    expect(delay).not.toHaveBeenCalled();
  });

  it("401 without a refreshed token is refused with 401", async () => {
    const { d } = deps([401], { refreshed: null });
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "refused", status: 401 });
  });

  it("502 twice is refused with 502 after one 3-second wait", async () => {
    const { d, delay } = deps([502, 502]);
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "refused", status: 502 });
    expect(delay.mock.calls).toEqual([[3000]]);
  });

  it("a lost connection twice is unreachable", async () => {
    const { d, calls } = deps(["network", "network"]);
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "unreachable" });
    expect(calls).toHaveLength(2);
  });

  it("403 is refused at once with one warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { d, calls } = deps([403, 200]);
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "refused", status: 403 });
    expect(calls).toHaveLength(1);
    expect(warn.mock.calls).toEqual([["[apple-token] Apple identity mismatch (403); nothing stored."]]);
  });

  it("without a session nothing is sent", async () => {
    const { d, calls } = deps([200], { token: null });
    await expect(storeAppleToken(body, d)).resolves.toEqual({ kind: "no-session" });
    expect(calls).toHaveLength(0);
  });

  it("waits on a real timer when no delay is given", async () => {
    vi.useFakeTimers();
    try {
      const { d } = deps([502, 200]);
      delete d.delay;
      const outcome = storeAppleToken(body, d);
      await vi.advanceTimersByTimeAsync(2999);
      expect(d.fetchImpl).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      await expect(outcome).resolves.toEqual({ kind: "stored" });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("maybeStoreAppleToken", () => {
  const client = (identities: { provider: string; last_sign_in_at?: string }[]): BackendClient => ({
    setSession: vi.fn(),
    exchangeCodeForSession: vi.fn(),
    refreshSession: vi.fn(),
    getSession: vi.fn(async () => ({ session: { access_token: "t", user: { identities } }, error: null })),
  });
  const okDeps = (): AppleTokenDeps => ({
    fetchImpl: vi.fn(async () => ({ status: 200 })),
    getAccessToken: async () => "t",
    refreshAccessToken: async () => null,
  });

  it("hands the token over once per pending sign-in", async () => {
    const storage = memoryStorage();
    markAppleSignInPending(storage);
    const c = client([{ provider: "apple", last_sign_in_at: new Date().toISOString() }]);
    const d = okDeps();
    await expect(maybeStoreAppleToken(c, "p", d, storage)).resolves.toEqual({ kind: "stored" });
    await expect(maybeStoreAppleToken(c, "p", d, storage)).resolves.toEqual({ kind: "not-apple" });
    expect(d.fetchImpl).toHaveBeenCalledTimes(1);
  });

  it("is not-apple when another identity signed in last, and clears the marker", async () => {
    const storage = memoryStorage();
    markAppleSignInPending(storage);
    const c = client([
      { provider: "apple", last_sign_in_at: "2026-01-01T00:00:00Z" },
      { provider: "google", last_sign_in_at: "2026-01-02T00:00:00Z" },
    ]);
    await expect(maybeStoreAppleToken(c, "p", okDeps(), storage)).resolves.toEqual({ kind: "not-apple" });
    expect(storage.getItem(APPLE_SIGN_IN_PENDING_KEY)).toBeNull();
  });

  it("is unreachable when the session cannot be read", async () => {
    const storage = memoryStorage();
    markAppleSignInPending(storage);
    const c = client([]);
    c.getSession = vi.fn(async () => Promise.reject(new Error("offline")));
    await expect(maybeStoreAppleToken(c, "p", okDeps(), storage)).resolves.toEqual({ kind: "unreachable" });
  });
});

describe("small helpers", () => {
  it.each([
    ["tessaloume://auth-callback#provider_refresh_token=f&x=1", "f"],
    ["tessaloume://auth-callback?provider_refresh_token=q", "q"],
    ["tessaloume://auth-callback#provider_refresh_token=f?provider_refresh_token=q", "f?provider_refresh_token=q"],
    ["tessaloume://auth-callback#provider_refresh_token=%20", null],
    ["nonsense", null],
  ])("providerRefreshTokenFromUrl(%s)", (address, token) => expect(providerRefreshTokenFromUrl(address)).toBe(token));

  it.each([
    [" Ada ", "", { givenName: "Ada", familyName: null }],
    [undefined, " Lovelace", { givenName: null, familyName: "Lovelace" }],
    ["  ", null, undefined],
  ])("appleFullName(%s, %s)", (given, family, name) => expect(appleFullName(given, family)).toEqual(name));
});
