// The page's end of the command bridge, which the shell injects into every document before the
// page's own scripts run: the global the page calls, and its fetch of the app's own origin.
import { BRIDGE_GLOBAL } from "../platform/desktop/bridgeProtocol";
import { browserEnvironment, connectChannel } from "./browser";
import { installOwnOriginFetch } from "./ownOriginFetch";
import { createPageBridge } from "./pageBridge";

(() => {
  if ((window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL]) return;
  const bridge = createPageBridge(browserEnvironment());
  Object.defineProperty(window, BRIDGE_GLOBAL, { value: bridge.ipc, enumerable: false });
  installOwnOriginFetch();
  addEventListener("pagehide", () => bridge.documentGone());
  addEventListener("pageshow", (e: PageTransitionEvent) => {
    if (e.persisted) bridge.documentShown();
  });
  connectChannel((native) => bridge.connected(native));
})();
