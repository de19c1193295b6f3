import { useEffect, useState } from "react";
import { getPlatform } from "../platform";
import { safeLocalStorage } from "../deep-links/quietly";
import { fetchUpdateInfo, parseUpdateManifest, type HttpFetch, type UpdateManifest } from "./updateManifest";

export const UPDATE_CHECK_KEY = "tl.updateCheck.v1";
/** At most one look at the manifest per six hours and program version. */
export const UPDATE_CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

export interface UpdateCheckRecord {
  checkedAt: number;
  forVersion: string;
  info: UpdateManifest | null;
}

/** The remembered answer when it belongs to this version and is fresh; undefined when a check is due. */
export function rememberedUpdateInfo(
  storage: Storage | null,
  version: string,
  now: number,
): UpdateManifest | null | undefined {
  try {
    const text = storage?.getItem(UPDATE_CHECK_KEY);
    if (!text) return undefined;
    const record = JSON.parse(text) as Partial<UpdateCheckRecord> | null;
    if (!record || typeof record.checkedAt !== "number" || record.forVersion !== version) return undefined;
    if (now - record.checkedAt >= UPDATE_CHECK_INTERVAL_MS) return undefined;
    return record.info == null ? null : (parseUpdateManifest(record.info) ?? undefined);
  } catch {
    return undefined;
  }
}

export function rememberUpdateInfo(storage: Storage | null, record: UpdateCheckRecord): void {
  try {
    storage?.setItem(UPDATE_CHECK_KEY, JSON.stringify(record));
  } catch {
    // Without storage the next view simply checks again.
  }
}

export interface UpdateInfoDeps {
  httpFetch?: HttpFetch;
  storage?: Storage | null;
  now?: () => number;
}

/** The newer version's manifest for the home screen's notice, or null (also while checking). */
export function useUpdateInfo(version: string, enabled: boolean, deps: UpdateInfoDeps = {}): UpdateManifest | null {
  const [info, setInfo] = useState<UpdateManifest | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const storage = deps.storage === undefined ? safeLocalStorage() : deps.storage;
    const now = deps.now ?? Date.now;
    const remembered = rememberedUpdateInfo(storage, version, now());
    if (remembered !== undefined) {
      setInfo(remembered);
      return;
    }
    let current = true;
    const httpFetch = deps.httpFetch ?? ((url: string, init?: RequestInit) => getPlatform().httpFetch(url, init));
    void fetchUpdateInfo(version, httpFetch).then((answer) => {
      // A check overtaken by a new version, a new flag or the view going away is dropped.
      if (!current) return;
      rememberUpdateInfo(storage, { checkedAt: now(), forVersion: version, info: answer });
      setInfo(answer);
    });
    return () => {
      current = false;
    };
    // deps are fixed for a view's life; only the version and flag start a new check.
  }, [version, enabled]);
  return info;
}
