import { API_ORIGIN } from "../settings/buildSettings";
import type { BackendClient, BackendIdentity } from "./backendClient";
import { safeLocalStorage } from "./quietly";

/** Resolved once; every cloud call of the UI starts here. */
export const API_BASE_URL = resolveApiBaseUrl(API_ORIGIN);
export const APPLE_TOKEN_ENDPOINT = `${API_BASE_URL}/api/auth/apple/token`;

function resolveApiBaseUrl(origin: string): string {
  return origin;
}

export const APPLE_SIGN_IN_PENDING_KEY = "tl.appleSignIn.pending.v1";
/** An Apple sign-in that has not come back within this time is stale. */
const APPLE_PENDING_MS = 15 * 60 * 1000;
/** Pause before retrying a gateway failure or a lost connection. */
const APPLE_RETRY_DELAY_MS = 3000;

export type AppleTokenOutcome =
  | { kind: "stored" }
  | { kind: "no-session" }
  | { kind: "not-apple" }
  | { kind: "unreachable" }
  | { kind: "refused"; status: number };

export type AppleTokenBody = { refreshToken: string } | { authorizationCode: string; name?: AppleFullName };

export interface AppleFullName {
  givenName: string | null;
  familyName: string | null;
}

export type FetchLike = (url: string, init: RequestInit) => Promise<{ status: number }>;

export interface AppleTokenDeps {
  fetchImpl: FetchLike;
  getAccessToken(): Promise<string | null>;
  refreshAccessToken(): Promise<string | null>;
  endpoint?: string;
  delay?(ms: number): Promise<void>;
}

export function markAppleSignInPending(storage: Storage | null = safeLocalStorage(), now: number = Date.now()): void {
  try {
    storage?.setItem(APPLE_SIGN_IN_PENDING_KEY, String(now));
  } catch {
    // Without storage the hand-off is simply not attempted later.
  }
}

export function clearAppleSignInPending(storage: Storage | null = safeLocalStorage()): void {
  try {
    storage?.removeItem(APPLE_SIGN_IN_PENDING_KEY);
  } catch {
    // Nothing to clear then.
  }
}

export function isAppleSignInPending(storage: Storage | null = safeLocalStorage(), now: number = Date.now()): boolean {
  try {
    const text = storage?.getItem(APPLE_SIGN_IN_PENDING_KEY);
    if (text == null || text.trim() === "") return false;
    const at = Number(text);
    if (!Number.isFinite(at)) return false;
    const age = now - at;
    return age >= 0 && age <= APPLE_PENDING_MS;
  } catch {
    return false;
  }
}

/** The provider refresh token of a sign-in return (fragment first, then query), or null. */
export function providerRefreshTokenFromUrl(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const fragment = new URLSearchParams(url.hash.startsWith("#") ? url.hash.slice(1) : url.hash);
  const token = fragment.get("provider_refresh_token") ?? url.searchParams.get("provider_refresh_token");
  return token && token.trim() !== "" ? token : null;
}

const signInTime = (identity: BackendIdentity) =>
  identity.last_sign_in_at == null ? Number.NaN : Date.parse(identity.last_sign_in_at);

/** True only when the account's latest sign-in was certainly the Apple one. */
export function appleIsNewestIdentity(identities: readonly BackendIdentity[]): boolean {
  const apple = identities.filter((i) => i.provider === "apple");
  if (apple.length === 0) return false;
  const appleTimes = apple.map(signInTime);
  if (appleTimes.some((t) => !Number.isFinite(t))) return false;
  const newest = Math.max(...appleTimes);
  return identities
    .filter((i) => i.provider !== "apple")
    .every((i) => {
      const t = signInTime(i);
      return Number.isFinite(t) && t < newest;
    });
}

export function appleFullName(given?: string | null, family?: string | null): AppleFullName | undefined {
  const clean = (text?: string | null) => (text && text.trim() !== "" ? text.trim() : null);
  const givenName = clean(given);
  const familyName = clean(family);
  return givenName === null && familyName === null ? undefined : { givenName, familyName };
}

/** One attempt: the HTTP status, or "network" when the request itself failed. */
export async function postAppleToken(
  deps: AppleTokenDeps,
  token: string,
  body: AppleTokenBody,
): Promise<number | "network"> {
  try {
    const response = await deps.fetchImpl(deps.endpoint ?? APPLE_TOKEN_ENDPOINT, {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: JSON.stringify(body),
      keepalive: true,
    });
    return response.status;
  } catch {
    return "network";
  }
}

async function tokenOrNull(get: () => Promise<string | null>): Promise<string | null> {
  try {
    return (await get()) || null;
  } catch {
    return null;
  }
}

let defaultFetch: FetchLike = (url, init) => fetch(url, init);

/** Lets the application root route the hand-off through the Platform's httpFetch. */
export function setAppleTokenFetch(fetchImpl: FetchLike): void {
  defaultFetch = fetchImpl;
}

const timerDelay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Hands the Apple token to the backend: two attempts at most, with one refresh or one pause between. */
export async function storeAppleToken(body: AppleTokenBody, deps: AppleTokenDeps): Promise<AppleTokenOutcome> {
  let token = await tokenOrNull(() => deps.getAccessToken());
  if (!token) return { kind: "no-session" };

  const first = await postAppleToken(deps, token, body);
  if (first === 200) return { kind: "stored" };
  if (first === 401) {
    token = await tokenOrNull(() => deps.refreshAccessToken());
    if (!token) return { kind: "refused", status: 401 };
  } else if (first === 502 || first === "network") {
    await (deps.delay ?? timerDelay)(APPLE_RETRY_DELAY_MS);
  } else {
    if (first === 403) console.warn("[apple-token] Apple identity mismatch (403); nothing stored.");
    return { kind: "refused", status: first };
  }

  const second = await postAppleToken(deps, token, body);
  if (second === 200) return { kind: "stored" };
  if (second === "network") return { kind: "unreachable" };
  return { kind: "refused", status: second };
}

/** Deps for the hand-off; fetchImpl defaults to the Platform's httpFetch set by the application root. */
export function appleTokenDeps(client: BackendClient, fetchImpl: FetchLike = defaultFetch): AppleTokenDeps {
  return {
    fetchImpl,
    async getAccessToken() {
      const { session } = await client.getSession();
      return session?.access_token ?? null;
    },
    async refreshAccessToken() {
      const { session } = await client.refreshSession();
      return session?.access_token ?? null;
    },
  };
}

export async function maybeStoreAppleToken(
  client: BackendClient,
  providerRefreshToken: string,
  deps: AppleTokenDeps = appleTokenDeps(client),
  storage: Storage | null = safeLocalStorage(),
): Promise<AppleTokenOutcome> {
  try {
    if (!isAppleSignInPending(storage)) return { kind: "not-apple" };
    // Used once, before any request, so two returns of one sign-in hand over at most once.
    clearAppleSignInPending(storage);
    const { session } = await client.getSession();
    if (!appleIsNewestIdentity(session?.user?.identities ?? [])) return { kind: "not-apple" };
    return await storeAppleToken({ refreshToken: providerRefreshToken }, deps);
  } catch {
    return { kind: "unreachable" };
  }
}
