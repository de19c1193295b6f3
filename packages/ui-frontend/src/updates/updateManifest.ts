import { UPDATE_MANIFEST_URL } from "../settings/buildSettings";
import { isNewerVersion, parseSemver } from "./semver";

export interface UpdateManifest {
  version: string;
  /** Where the new version can be downloaded by hand (https only). */
  url: string;
  notes?: string;
}

function isHttpsAddress(text: string): boolean {
  try {
    return new URL(text).protocol === "https:";
  } catch {
    return false;
  }
}

export function parseUpdateManifest(value: unknown): UpdateManifest | null {
  if (typeof value !== "object" || value === null) return null;
  const { version, url, notes } = value as Record<string, unknown>;
  if (typeof version !== "string" || !parseSemver(version)) return null;
  if (typeof url !== "string" || !isHttpsAddress(url)) return null;
  if (notes !== undefined && typeof notes !== "string") return null;
  return notes === undefined ? { version, url } : { version, url, notes };
}

export type HttpFetch = (url: string, init?: RequestInit) => Promise<Response>;

/** The newer version's manifest, or null for no update and for every failure. */
export async function fetchUpdateInfo(
  currentVersion: string,
  httpFetch: HttpFetch,
  address: string = UPDATE_MANIFEST_URL,
): Promise<UpdateManifest | null> {
  try {
    const response = await httpFetch(address, { method: "GET", cache: "no-store" });
    if (!response || !response.ok) return null;
    const manifest = parseUpdateManifest(await response.json());
    if (!manifest || !isNewerVersion(currentVersion, manifest.version)) return null;
    return manifest;
  } catch {
    return null;
  }
}
