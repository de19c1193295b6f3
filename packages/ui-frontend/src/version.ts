import packageInfo from "../package.json";

/** The running program's version text, shown and sent throughout the UI. */
export function appVersion(): string {
  return packageInfo.version;
}
