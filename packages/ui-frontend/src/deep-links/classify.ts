import { embroideryExtensionOf } from "./extensions";
import { parseHashParams } from "./hashParams";

export type DeepLink =
  | { kind: "open-project"; path: string }
  | { kind: "open-font"; path: string }
  | { kind: "open-embroidery"; path: string }
  | { kind: "error"; code: string | null; description: string | null }
  | { kind: "implicit"; accessToken: string; refreshToken: string; providerRefreshToken?: string }
  | { kind: "pkce"; code: string }
  | { kind: "unrelated" };

const UNRELATED: DeepLink = { kind: "unrelated" };

function parseAddress(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

function classifyFileLink(url: URL): DeepLink {
  let path: string;
  try {
    path = decodeURIComponent(url.pathname);
  } catch {
    // A malformed escape names no file we could find.
    return UNRELATED;
  }
  const lower = path.toLowerCase();
  if (lower.endsWith(".vemb")) return { kind: "open-project", path };
  if (lower.endsWith(".tlf")) return { kind: "open-font", path };
  if (embroideryExtensionOf(path)) return { kind: "open-embroidery", path };
  return UNRELATED;
}

/** Non-empty value of key, or null. */
function present(params: URLSearchParams, key: string): string | null {
  const value = params.get(key);
  return value ? value : null;
}

function classifySignInReturn(url: URL): DeepLink {
  const fragment = parseHashParams(url.hash);
  const query = url.searchParams;
  // The fragment wins whenever it names the key, even with an empty value.
  const pick = (key: string) => present(fragment.has(key) ? fragment : query, key);
  const error = pick("error");
  const description = pick("error_description");
  if (error) return { kind: "error", code: error, description };
  if (description) return { kind: "error", code: null, description };

  const accessToken = present(fragment, "access_token");
  const refreshToken = present(fragment, "refresh_token");
  if (accessToken && refreshToken) {
    const providerRefreshToken = present(fragment, "provider_refresh_token");
    return providerRefreshToken
      ? { kind: "implicit", accessToken, refreshToken, providerRefreshToken }
      : { kind: "implicit", accessToken, refreshToken };
  }
  const code = present(query, "code");
  if (code) return { kind: "pkce", code };
  return UNRELATED;
}

/** What one address handed to the program means. Never throws. */
export function classifyDeepLink(address: string): DeepLink {
  const url = parseAddress(address);
  if (!url) return UNRELATED;
  return url.protocol === "file:" ? classifyFileLink(url) : classifySignInReturn(url);
}
