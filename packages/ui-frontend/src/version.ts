import packageInfo from "../package.json";

/** The running program's version text, shown and sent throughout the UI. */
export function appVersion(): string {
  // The native build hands its own project version to Vite; a UI built on its own (npm run build,
  // the dev server, the tests) falls back to package.json, which a test keeps equal to it.
  return import.meta.env.VITE_TL_VERSION ?? packageInfo.version;
}
