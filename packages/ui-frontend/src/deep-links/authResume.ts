export const AUTH_RESUME_KEY = "tessaloume.authResume.v1";
/** A sign-in that takes longer than this no longer resumes the design. */
const AUTH_RESUME_MAX_AGE_MS = 60 * 60 * 1000;

export interface AuthResumeRecord {
  designUuid: string;
  dirty: boolean;
  resumeSave: boolean;
  at: number;
  exportFormats?: string[];
}

export function isAuthResumeRecord(value: unknown): value is AuthResumeRecord {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.designUuid === "string" &&
    r.designUuid !== "" &&
    typeof r.dirty === "boolean" &&
    typeof r.resumeSave === "boolean" &&
    typeof r.at === "number" &&
    (r.exportFormats === undefined ||
      (Array.isArray(r.exportFormats) && r.exportFormats.every((f) => typeof f === "string")))
  );
}

/** Throws when storage does; the caller decides what a lost record means. */
export function writeAuthResume(storage: Storage, record: AuthResumeRecord): void {
  storage.setItem(AUTH_RESUME_KEY, JSON.stringify(record));
}

/** The record, read at most once: it is removed whatever it holds. */
export function readAuthResume(storage: Storage | null, now: number = Date.now()): AuthResumeRecord | null {
  if (!storage) return null;
  let text: string | null;
  try {
    text = storage.getItem(AUTH_RESUME_KEY);
    if (text === null) return null;
    storage.removeItem(AUTH_RESUME_KEY);
  } catch {
    return null;
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isAuthResumeRecord(value)) return null;
  // A time in the future (a clock that moved back) still resumes.
  return now - value.at > AUTH_RESUME_MAX_AGE_MS ? null : value;
}
