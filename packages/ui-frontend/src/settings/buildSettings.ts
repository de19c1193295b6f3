// Addresses fixed when the UI is built (VITE_TL_* variables, see README);
// the defaults are placeholders on a reserved domain, like the shell's hosts,
// so an unconfigured build never reaches a real service.
const env = import.meta.env ?? {};

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

/** The https origin of the cloud API. */
export const API_ORIGIN = setting(env.VITE_TL_API_ORIGIN, "https://api.tessaloume.invalid");

/** The update manifest on the download host; the updater plugin reads the same file. */
export const UPDATE_MANIFEST_URL = setting(
  env.VITE_TL_UPDATE_MANIFEST_URL,
  "https://downloads.tessaloume.invalid/latest.json",
);

/** The product's web site, linked from the About dialog. */
export const WEBSITE_URL = setting(env.VITE_TL_WEBSITE_URL, "https://www.tessaloume.invalid/");
