import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { setAppleTokenFetch } from "../deep-links/appleSignIn";
import { cleanAddressBar } from "../deep-links/authParams";
import { createUnavailableBackendClient, type BackendClient } from "../deep-links/backendClient";
import { setDeepLinkLoader, type DeepLinkLoader } from "../deep-links/deepLinkSource";
import { setWindowFocuser } from "../deep-links/focusWindow";
import { listenAuthDeepLinks, listenFileDeepLinks } from "../deep-links/listen";
import { callQuietly } from "../deep-links/quietly";
import { HomePage } from "../HomePage";
import { t } from "../i18n/i18n";
import { useNativeMenuCommands } from "../menu-bridge/useNativeMenuCommands";
import { errorText, getPlatform, type AppPlatform, type SelfUpdater } from "../platform";
import { focusMainWindow, loadDeepLinkSource, openDialog } from "../platform/desktop/nativeCommands";
import { useUpdateInfo } from "../updates/useUpdateInfo";
import { appVersion } from "../version";
import { AgentPanel } from "./AgentPanel";
import { createAppCommands, type AppActions } from "./commands";
import { EditorStandIn } from "./EditorStandIn";
import { NoticeList, useNotices } from "./notices";
import { openByPathNotice, readByPath } from "./openByPath";
import { useRoute } from "./routes";
import { useMenuBridge } from "./useMenuBridge";
import { useShortcutKeys } from "./useShortcutKeys";

// Loaded on first opening: most sessions never show it.
const AboutDialog = lazy(() => import("../about/AboutDialog"));

/** The editor's panel toggles; no panel exists in this build, so none is open. */
const PANELS_CHECKED: Record<string, boolean> = {
  "window.toggle_layers": false,
  "window.toggle_scene": false,
  "window.toggle_inspector": false,
};

export interface AppProps {
  platform?: AppPlatform;
  backend?: BackendClient;
  /** Where deep links come from on the desktop; the deep-link plugin by default. */
  deepLinks?: DeepLinkLoader;
}

/** The updater, only once the shell has said it can update itself. */
function useSupportedUpdater(platform: AppPlatform): SelfUpdater | undefined {
  const [supported, setSupported] = useState(false);
  useEffect(() => {
    let live = true;
    platform.selfUpdate?.isSupported().then(
      (yes) => live && setSupported(yes === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [platform]);
  return supported ? platform.selfUpdate : undefined;
}

export function App({ platform = getPlatform(), backend, deepLinks = loadDeepLinkSource }: AppProps) {
  const [route, navigate] = useRoute();
  const { notices, notify, dismiss } = useNotices();
  const [aboutOpen, setAboutOpen] = useState(false);
  const [aboutLoaded, setAboutLoaded] = useState(false);
  const [agentOpen, setAgentOpen] = useState(false);
  const [updateDismissed, setUpdateDismissed] = useState(false);
  const updater = useSupportedUpdater(platform);
  const update = useUpdateInfo(appVersion(), !!platform.selfUpdate, { httpFetch: platform.httpFetch });
  const isDesktop = platform.kind === "desktop";

  const actions: AppActions = useMemo(
    () => ({
      newDesign: () => navigate({ kind: "sketchpad" }),
      connectAgent: () => setAgentOpen(true),
      showAbout: () => {
        setAboutLoaded(true);
        setAboutOpen(true);
      },
      async openProject() {
        if (!isDesktop) return notify(t("app.notInThisBuild", { command: "Open (.vemb)…" }), "info", "file.open");
        let picked: string | string[] | null;
        try {
          picked = await openDialog({ filters: [{ name: "Tessaloume project", extensions: ["vemb"] }] });
        } catch (reason) {
          return notify(t("app.openFailed", { path: "…", detail: errorText(reason) }), "error", "file.open");
        }
        const path = Array.isArray(picked) ? picked[0] : picked;
        if (!path) return;
        try {
          const opened = await readByPath("project", path);
          notify(t("app.openedFileBytes", { name: opened.name, bytes: opened.bytes.length }), "info", "file.open");
        } catch (reason) {
          notify(t("app.openFailed", { path, detail: errorText(reason) }), "error", "file.open");
        }
      },
      async installCommandLine() {
        if (!platform.commandLine) {
          return notify(t("app.notInThisBuild", { command: "Install command line tool…" }), "info", "help.install_command_line");
        }
        try {
          const status = await platform.commandLine.install();
          notify(
            status.installed
              ? t("app.cliInstalled", { location: status.location ?? "" })
              : t("app.cliNotInstalled", { reason: status.reason ?? "" }),
            status.installed ? "info" : "error",
            "help.install_command_line",
          );
        } catch (reason) {
          notify(t("app.cliInstallFailed", { detail: errorText(reason) }), "error", "help.install_command_line");
        }
      },
      notAvailable: (label, id) => notify(t("app.notInThisBuild", { command: label }), "info", id),
    }),
    // navigate and notify are stable in behaviour; the platform is fixed for the page.
    [platform],
  );

  const commands = useMemo(() => createAppCommands(), []);
  useNativeMenuCommands(commands, actions, platform);
  useShortcutKeys(commands, actions, !aboutOpen);
  useMenuBridge(route, commands, PANELS_CHECKED, !!platform.nativeMenu);

  // Links opened from outside: files reach the opening code, sign-in returns the backend client.
  useEffect(() => {
    cleanAddressBar();
    setAppleTokenFetch((url, init) => platform.httpFetch(url, init));
    if (!isDesktop) return;
    setDeepLinkLoader(deepLinks);
    setWindowFocuser(focusMainWindow);
    const client = backend ?? createUnavailableBackendClient();
    const report = (kind: "project" | "font" | "embroidery") => (path: string) =>
      void openByPathNotice(kind, path).then(({ ok, text }) => notify(text, ok ? "info" : "error"));
    const files = listenFileDeepLinks(report("project"), report("font"), report("embroidery"));
    // This root stands in for the session provider, which owns the sign-in subscription.
    const auth = listenAuthDeepLinks(client, {
      onError: (failure) =>
        notify(
          t("app.signInFailed", {
            detail: failure.kind === "auth" ? (failure.description ?? failure.code ?? "") : failure.message,
          }),
          "error",
        ),
    });
    // A subscription that could not be made is logged, never left as an unhandled rejection.
    files.catch((error: unknown) => console.error("Desktop deep-link file opening failed:", error));
    auth.catch((error: unknown) => console.error("Desktop deep-link auth failed:", error));
    return () => {
      for (const stop of [files, auth]) stop.then((fn) => callQuietly(fn), () => {});
    };
    // Once per page: the platform and the backend client do not change while it lives.
  }, [isDesktop]);

  const closeAbout = useCallback(() => setAboutOpen(false), []);

  return (
    <div className="tl-app">
      {route.kind === "home" ? (
        <HomePage
          update={updateDismissed ? null : update}
          onInstall={updater ? () => void updater.downloadAndInstall().catch((r) => notify(t("dialogs.updateFailed", { detail: errorText(r) }), "error")) : undefined}
          onDownload={(url) => void platform.openExternal(url)}
          onDismissUpdate={() => setUpdateDismissed(true)}
        />
      ) : (
        <EditorStandIn route={route} onHome={() => navigate({ kind: "home" })} />
      )}
      {agentOpen && <AgentPanel pipe={platform.agentPipe} onClose={() => setAgentOpen(false)} />}
      {aboutLoaded && (
        <Suspense fallback={null}>
          <AboutDialog isOpen={aboutOpen} onClose={closeAbout} updater={updater} />
        </Suspense>
      )}
      <NoticeList notices={notices} onDismiss={dismiss} dismissLabel={t("app.dismiss")} />
    </div>
  );
}

