/** Calls fn and swallows whatever it throws or rejects with. */
export function callQuietly(fn: () => unknown): void {
  try {
    const answer = fn();
    if (answer && typeof (answer as PromiseLike<unknown>).then === "function") {
      Promise.resolve(answer).catch(() => {});
    }
  } catch {
    // The caller has nothing to do about a failed clean-up.
  }
}

/** The page's local storage, or null without a window or when reaching it throws (privacy modes). */
export function safeLocalStorage(): Storage | null {
  try {
    if (typeof window === "undefined") return null;
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}
