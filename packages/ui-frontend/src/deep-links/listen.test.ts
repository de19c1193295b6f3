import { afterEach, describe, expect, it, vi } from "vitest";
import { APPLE_SIGN_IN_PENDING_KEY, APPLE_TOKEN_ENDPOINT, setAppleTokenFetch } from "./appleSignIn";
import { createUnavailableBackendClient, SIGN_IN_UNAVAILABLE, type BackendClient } from "./backendClient";
import type { DeepLinkSource } from "./deepLinkSource";
import { applyAuthDeepLink, handleAuthUrl, listenAuthDeepLinks, listenFileDeepLinks } from "./listen";
import { callQuietly } from "./quietly";
import { memoryStorage } from "./testStorage";

/** A deep-link plugin binding that records the order of what is asked of it. */
function fakeSource(startUp: string[] | Error | null) {
  const log: string[] = [];
  let deliver: ((urls: string[]) => void) | undefined;
  const unlisten = vi.fn(() => {
    throw new Error("already gone");
  });
  const source: DeepLinkSource = {
    async onOpenUrl(handler) {
      log.push("subscribe");
      deliver = handler;
      return unlisten;
    },
    async getCurrent() {
      log.push("getCurrent");
      if (startUp instanceof Error) throw startUp;
      return startUp;
    },
  };
  return { source, log, unlisten, send: (urls: string[]) => deliver?.(urls) };
}

describe("listenFileDeepLinks", () => {
  it("subscribes first, then handles the start-up addresses, then each batch in order", async () => {
    const fake = fakeSource(["file:///d/a.vemb", "tessaloume://auth-callback?code=1", "file:///d/f.tlf"]);
    const seen: string[] = [];
    const stop = await listenFileDeepLinks(
      (p) => seen.push(`project ${p}`),
      (p) => seen.push(`font ${p}`),
      (p) => seen.push(`embroidery ${p}`),
      fake.source,
    );
    expect(fake.log).toEqual(["subscribe", "getCurrent"]);
    fake.send(["file:///d/r.pes", "file:///d/x.jpg", "file:///d/b.vemb"]);
    expect(seen).toEqual([
      "project /d/a.vemb",
      "font /d/f.tlf",
      "embroidery /d/r.pes",
      "project /d/b.vemb",
    ]);
    expect(() => stop()).not.toThrow();
    expect(fake.unlisten).toHaveBeenCalledTimes(1);
  });

  it("ignores a failing start-up request and optional handlers that are absent", async () => {
    const fake = fakeSource(new Error("not granted"));
    const onProject = vi.fn();
    await listenFileDeepLinks(onProject, undefined, undefined, fake.source);
    fake.send(["file:///d/f.tlf", "file:///d/r.pes", "file:///d/a.vemb"]);
    expect(onProject.mock.calls).toEqual([["/d/a.vemb"]]);
  });
});

describe("sign-in returns", () => {
  const signedInClient = (): BackendClient => ({
    setSession: vi.fn(async () => ({ error: null })),
    exchangeCodeForSession: vi.fn(async () => ({ session: { access_token: "s" }, error: null })),
    getSession: vi.fn(async () => ({ session: null, error: null })),
    refreshSession: vi.fn(async () => ({ session: null, error: null })),
  });

  it.each([
    ["implicit", "tessaloume://auth-callback#access_token=a&refresh_token=r"],
    ["pkce", "tessaloume://auth-callback?code=c"],
    ["error", "tessaloume://auth-callback?error=denied"],
  ])("this build's client reports a %s return through onError, never by throwing", async (kind, address) => {
    const onError = vi.fn();
    const onSignedIn = vi.fn();
    await expect(applyAuthDeepLink(createUnavailableBackendClient(), address, { onError, onSignedIn })).resolves.toBeUndefined();
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(onError).toHaveBeenCalledWith(
      kind === "error"
        ? { kind: "auth", code: "denied", description: null }
        : { kind: "supabase", message: SIGN_IN_UNAVAILABLE },
    );
  });

  it("signs in with a working client: tokens set, then onSignedIn", async () => {
    const client = signedInClient();
    const onSignedIn = vi.fn();
    await applyAuthDeepLink(client, "tessaloume://auth-callback#access_token=a&refresh_token=r", { onSignedIn });
    expect(client.setSession).toHaveBeenCalledWith({ accessToken: "a", refreshToken: "r" });
    expect(onSignedIn).toHaveBeenCalledTimes(1);
    await applyAuthDeepLink(client, "tessaloume://auth-callback?code=c", { onSignedIn });
    expect(client.exchangeCodeForSession).toHaveBeenCalledWith("c");
    expect(onSignedIn).toHaveBeenCalledTimes(2);
  });

  it("handleAuthUrl does nothing for other addresses", async () => {
    const client = signedInClient();
    await expect(handleAuthUrl(client, "file:///d/a.vemb", {})).resolves.toBe(false);
    await expect(handleAuthUrl(client, "https://x.example/", {})).resolves.toBe(false);
    await expect(handleAuthUrl(client, "tessaloume://auth-callback?code=c", {})).resolves.toBe(true);
    expect(client.exchangeCodeForSession).toHaveBeenCalledTimes(1);
  });

  it("handleAuthUrl applies an error return: onError, no session touched", async () => {
    const client = signedInClient();
    const onError = vi.fn();
    const onSignedIn = vi.fn();
    const address = "tessaloume://auth-callback?error=access_denied&error_description=User%20cancelled";
    await expect(handleAuthUrl(client, address, { onError, onSignedIn })).resolves.toBe(true);
    expect(onError).toHaveBeenCalledWith({ kind: "auth", code: "access_denied", description: "User cancelled" });
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(client.setSession).not.toHaveBeenCalled();
    expect(client.exchangeCodeForSession).not.toHaveBeenCalled();
  });

  it("listenAuthDeepLinks starts each return without waiting for the one before", async () => {
    let release: () => void = () => {};
    const client = signedInClient();
    client.setSession = vi.fn(() => new Promise<{ error: null }>((r) => (release = () => r({ error: null }))));
    const fake = fakeSource(["tessaloume://auth-callback#access_token=a&refresh_token=r"]);
    await listenAuthDeepLinks(client, {}, fake.source);
    fake.send(["tessaloume://auth-callback?code=c"]);
    expect(client.exchangeCodeForSession).toHaveBeenCalledWith("c");
    release();
  });
});

describe("the Apple hand-off after a sign-in return", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    setAppleTokenFetch((url, init) => fetch(url, init));
  });

  /** A client whose session says the Apple sign-in was the newest one. */
  const appleClient = (providerRefreshToken?: string): BackendClient => {
    const session = {
      access_token: "s",
      provider_refresh_token: providerRefreshToken,
      user: { identities: [{ provider: "apple", last_sign_in_at: "2026-01-02T00:00:00Z" }] },
    };
    return {
      setSession: vi.fn(async () => ({ error: null })),
      exchangeCodeForSession: vi.fn(async () => ({ session, error: null })),
      getSession: vi.fn(async () => ({ session, error: null })),
      refreshSession: vi.fn(async () => ({ session, error: null })),
    };
  };

  it.each([
    ["an implicit return", "tessaloume://auth-callback#access_token=a&refresh_token=r&provider_refresh_token=apple-r", undefined],
    ["a code return whose session carries it", "tessaloume://auth-callback?code=c", "apple-r"],
  ])("with %s hands the provider refresh token on without waiting for it", async (_name, address, sessionToken) => {
    const storage = memoryStorage({ [APPLE_SIGN_IN_PENDING_KEY]: String(Date.now()) });
    vi.stubGlobal("window", { localStorage: storage });
    // The backend never answers: signing in must not wait for the hand-off.
    const fetchImpl = vi.fn((_url: string, _init: RequestInit) => new Promise<{ status: number }>(() => {}));
    setAppleTokenFetch(fetchImpl);
    const onSignedIn = vi.fn();
    await applyAuthDeepLink(appleClient(sessionToken), address, { onSignedIn });
    expect(onSignedIn).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(fetchImpl).toHaveBeenCalledTimes(1));
    const [url, init] = fetchImpl.mock.calls[0];
    expect(url).toBe(APPLE_TOKEN_ENDPOINT);
    expect(JSON.parse(init.body as string)).toEqual({ refreshToken: "apple-r" });
    expect(storage.getItem(APPLE_SIGN_IN_PENDING_KEY)).toBeNull();
  });

  it("starts no hand-off when the return carries no provider refresh token", async () => {
    const storage = memoryStorage({ [APPLE_SIGN_IN_PENDING_KEY]: String(Date.now()) });
    vi.stubGlobal("window", { localStorage: storage });
    const fetchImpl = vi.fn(async () => ({ status: 200 }));
    setAppleTokenFetch(fetchImpl);
    await applyAuthDeepLink(appleClient(), "tessaloume://auth-callback?code=c", {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fetchImpl).not.toHaveBeenCalled();
    expect(storage.getItem(APPLE_SIGN_IN_PENDING_KEY)).not.toBeNull();
  });
});

describe("callQuietly", () => {
  it("swallows throws and rejections", async () => {
    expect(() =>
      callQuietly(() => {
        throw new Error("x");
      }),
    ).not.toThrow();
    const rejected = vi.fn(() => Promise.reject(new Error("later")));
    callQuietly(rejected);
    await new Promise((r) => setTimeout(r, 0));
    expect(rejected).toHaveBeenCalled();
  });
});
