import { appleTokenDeps, maybeStoreAppleToken } from "./appleSignIn";
import type { BackendClient } from "./backendClient";
import { classifyDeepLink } from "./classify";
import { loadDeepLinks, type DeepLinkSource } from "./deepLinkSource";
import { focusAppWindow } from "./focusWindow";
import { callQuietly } from "./quietly";

export type AuthFailure = { kind: "auth"; code: string | null; description: string | null } | { kind: "supabase"; message: string };

export interface AuthHandlers {
  onSignedIn?(): void;
  onError?(failure: AuthFailure): void;
}

type PathHandler = (path: string) => void;

/**
 * Feeds every address to handle: first subscribes to new ones, then reads
 * the start-up ones, so nothing arriving in between is lost.
 */
async function subscribe(handle: (address: string) => void, source?: DeepLinkSource): Promise<() => void> {
  const links = source ?? (await loadDeepLinks());
  const unlisten = await links.onOpenUrl((urls) => {
    for (const url of urls) handle(url);
  });
  try {
    for (const url of (await links.getCurrent()) ?? []) handle(url);
  } catch {
    // Start-up addresses are a convenience; the subscription stands.
  }
  return () => callQuietly(unlisten);
}

export function listenFileDeepLinks(
  onProject: PathHandler,
  onFont?: PathHandler,
  onEmbroidery?: PathHandler,
  source?: DeepLinkSource,
): Promise<() => void> {
  return subscribe((address) => {
    const link = classifyDeepLink(address);
    if (link.kind === "open-project") onProject(link.path);
    else if (link.kind === "open-font") onFont?.(link.path);
    else if (link.kind === "open-embroidery") onEmbroidery?.(link.path);
  }, source);
}

export function listenAuthDeepLinks(
  client: BackendClient,
  handlers: AuthHandlers,
  source?: DeepLinkSource,
): Promise<() => void> {
  // Not awaited: a slow return must not hold up the next one.
  return subscribe((address) => void applyAuthDeepLink(client, address, handlers), source);
}

const errorMessage = (error: unknown) =>
  error && typeof (error as { message?: unknown }).message === "string" ? (error as { message: string }).message : String(error);

function startAppleHandOff(client: BackendClient, providerRefreshToken: string | null | undefined) {
  if (!providerRefreshToken) return;
  void maybeStoreAppleToken(client, providerRefreshToken, appleTokenDeps(client));
}

/** Applies one address to the backend client; sign-in failures go to onError, never thrown. */
export async function applyAuthDeepLink(client: BackendClient, address: string, handlers: AuthHandlers): Promise<void> {
  const link = classifyDeepLink(address);
  const fail = (failure: AuthFailure) => handlers.onError?.(failure);
  try {
    if (link.kind === "error") {
      fail({ kind: "auth", code: link.code, description: link.description });
    } else if (link.kind === "implicit") {
      const { error } = await client.setSession({ accessToken: link.accessToken, refreshToken: link.refreshToken });
      if (error) return fail({ kind: "supabase", message: errorMessage(error) });
      startAppleHandOff(client, link.providerRefreshToken);
      await focusAppWindow();
      handlers.onSignedIn?.();
    } else if (link.kind === "pkce") {
      const { session, error } = await client.exchangeCodeForSession(link.code);
      if (error) return fail({ kind: "supabase", message: errorMessage(error) });
      startAppleHandOff(client, session?.provider_refresh_token);
      await focusAppWindow();
      handlers.onSignedIn?.();
    }
  } catch (thrown) {
    // A client that throws instead of answering an error is reported the same way.
    fail({ kind: "supabase", message: errorMessage(thrown) });
  }
}

/** Applies the address when it is a sign-in return; false (and nothing done) otherwise. */
export async function handleAuthUrl(client: BackendClient, address: string, handlers: AuthHandlers): Promise<boolean> {
  const kind = classifyDeepLink(address).kind;
  if (kind !== "implicit" && kind !== "pkce" && kind !== "error") return false;
  await applyAuthDeepLink(client, address, handlers);
  return true;
}
