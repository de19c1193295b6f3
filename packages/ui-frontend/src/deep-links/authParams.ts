import { parseHashParams } from "./hashParams";

/** Fragment keys of a sign-in return. */
export const AUTH_HASH_KEYS = [
  "access_token",
  "refresh_token",
  "expires_at",
  "expires_in",
  "provider_token",
  "provider_refresh_token",
  "token_type",
  "type",
  "error",
  "error_code",
  "error_description",
] as const;

/** Query keys of a sign-in return. */
export const AUTH_QUERY_KEYS = ["code", "error", "error_code", "error_description"] as const;

/** A fragment may nest further fragments under this key. */
const NESTED_KEY = "sb";

const hasAnyKey = (params: URLSearchParams, keys: readonly string[]) => keys.some((key) => params.has(key));

function parseAddress(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

// The page keeps its route in the fragment ("#/design/x"); such a fragment is
// a path, not pairs, and carries no sign-in keys.
const isRouteFragment = (hash: string) => hash.startsWith("#/");

/** The fragment read as pairs: longer than "#" and not a route. */
const hasPairFragment = (url: URL) => url.hash.length > 1 && !isRouteFragment(url.hash);

/** Whether the address carries sign-in parameters (nested "sb" fragments included). */
export function hasAuthParams(address: string): boolean {
  const url = parseAddress(address);
  if (!url) return false;
  if (hasPairFragment(url)) {
    const fragment = parseHashParams(url.hash);
    if (hasAnyKey(fragment, AUTH_HASH_KEYS)) return true;
    if (fragment.getAll(NESTED_KEY).some((nested) => hasAnyKey(parseHashParams(nested), AUTH_HASH_KEYS))) return true;
  }
  return hasAnyKey(url.searchParams, AUTH_QUERY_KEYS);
}

/** A copy of the address without any sign-in parameter; a route fragment stays as it was. */
export function stripAuthParams(address: string): string {
  const url = parseAddress(address);
  if (!url) return address;
  for (const key of AUTH_QUERY_KEYS) url.searchParams.delete(key);
  if (hasPairFragment(url)) {
    const fragment = parseHashParams(url.hash);
    for (const key of AUTH_HASH_KEYS) fragment.delete(key);
    const nested = fragment.getAll(NESTED_KEY);
    if (nested.length > 0) {
      fragment.delete(NESTED_KEY);
      for (const value of nested) {
        if (!hasAnyKey(parseHashParams(value), AUTH_HASH_KEYS)) fragment.append(NESTED_KEY, value);
      }
    }
    const text = fragment.toString();
    url.hash = text ? `#${text}` : "";
  } else if (isRouteFragment(url.hash)) {
    // The parser would re-encode the route; the page's own text is kept.
    url.hash = "";
    return url.toString() + address.slice(address.indexOf("#"));
  }
  return url.toString();
}

/** Replaces the page address by its stripped copy, without a new history entry. */
export function cleanAddressBar(): void {
  if (typeof window === "undefined") return;
  const href = window.location.href;
  if (!hasAuthParams(href)) return;
  const clean = new URL(stripAuthParams(href));
  window.history.replaceState(window.history.state, "", clean.pathname + clean.search + clean.hash);
}

export interface HandoffTokens {
  accessToken: string;
  refreshToken: string | null;
}

/** Session tokens handed over in a fragment, or null. */
export function handoffTokens(fragment: string): HandoffTokens | null {
  if (fragment.length <= 1) return null;
  const params = parseHashParams(fragment);
  const accessToken = params.get("access_token");
  if (!accessToken && params.has(NESTED_KEY)) {
    for (const value of params.getAll(NESTED_KEY)) {
      const nested = parseHashParams(value);
      const nestedToken = nested.get("access_token");
      if (nestedToken) {
        return { accessToken: nestedToken, refreshToken: nested.get("refresh_token") ?? params.get("refresh_token") };
      }
    }
    return null;
  }
  if (accessToken && params.get("type") === "handoff") {
    return { accessToken, refreshToken: params.get("refresh_token") };
  }
  return null;
}

export interface SessionHandoffInput {
  href: string;
  pathname: string;
  search: string;
  setSession(tokens: { accessToken: string; refreshToken: string }): Promise<{ error: unknown } | void>;
  replaceState(address: string): void;
}

/** Takes a session handed over in the address fragment and always drops the fragment when it had one. */
export async function consumeSessionHandoff(input: SessionHandoffInput): Promise<"consumed" | "cleared" | "none"> {
  const hashAt = input.href.indexOf("#");
  const tokens = handoffTokens(hashAt < 0 ? "" : input.href.slice(hashAt));
  if (!tokens) return "none";
  let consumed = false;
  if (tokens.refreshToken) {
    try {
      const answer = await input.setSession({ accessToken: tokens.accessToken, refreshToken: tokens.refreshToken });
      consumed = !(answer && answer.error);
    } catch {
      consumed = false;
    }
  }
  // Tokens must not stay in the address bar (or history), whatever the outcome.
  input.replaceState(input.pathname + input.search);
  return consumed ? "consumed" : "cleared";
}
