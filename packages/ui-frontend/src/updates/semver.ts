export type Semver = [major: number, minor: number, patch: number];

const SEMVER = /^(\d+)\.(\d+)\.(\d+)$/;

/** Exactly three dot-separated decimal numbers (blanks around allowed); no "v", no suffix. */
export function parseSemver(text: string): Semver | null {
  const match = SEMVER.exec(typeof text === "string" ? text.trim() : "");
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

export function isNewerVersion(current: string, candidate: string): boolean {
  const a = parseSemver(current);
  const b = parseSemver(candidate);
  if (!a || !b) return false;
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return b[i] > a[i];
  }
  return false;
}
