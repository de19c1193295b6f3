/** The backend service's session, as far as sign-in returns rely on it. */
export interface BackendSession {
  access_token: string;
  provider_refresh_token?: string | null;
  user?: { identities?: BackendIdentity[] | null } | null;
}

export interface BackendIdentity {
  provider: string;
  last_sign_in_at?: string | null;
}

export interface BackendError {
  message: string;
}

/** The four sign-in operations of the backend client library. */
export interface BackendClient {
  setSession(tokens: { accessToken: string; refreshToken: string }): Promise<{ error: BackendError | null }>;
  exchangeCodeForSession(code: string): Promise<{ session: BackendSession | null; error: BackendError | null }>;
  getSession(): Promise<{ session: BackendSession | null; error: BackendError | null }>;
  refreshSession(): Promise<{ session: BackendSession | null; error: BackendError | null }>;
}

export const SIGN_IN_UNAVAILABLE = "sign-in is not available in this build";

/** This build talks to no backend: every operation answers the same clear error. */
export function createUnavailableBackendClient(): BackendClient {
  const error = { message: SIGN_IN_UNAVAILABLE };
  return {
    setSession: async () => ({ error }),
    exchangeCodeForSession: async () => ({ session: null, error }),
    getSession: async () => ({ session: null, error }),
    refreshSession: async () => ({ session: null, error }),
  };
}
