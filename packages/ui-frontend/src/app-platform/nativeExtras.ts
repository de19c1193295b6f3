// What the application root reaches natively besides the Platform: the open dialog and the
// deep-link source, each loading its plugin binding on first use, and the window focus.
import { invoke } from "../platform/desktop/bridge";

/** The open dialog, for the commands that read a picked file. */
export async function openDialog(options: Record<string, unknown>): Promise<string | string[] | null> {
  const dialog = await import("../platform/desktop/plugins/dialog");
  return dialog.open(options);
}

/** Where new and start-up addresses come from. */
export async function loadDeepLinkSource() {
  const deepLink = await import("../platform/desktop/plugins/deep-link");
  return { onOpenUrl: deepLink.onOpenUrl, getCurrent: deepLink.getCurrent };
}

// Not granted to the page: refused and ignored; a later launch brings the window forward natively.
export const focusMainWindow = () => invoke("plugin:window|set_focus", {});
