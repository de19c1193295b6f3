import { t } from "./i18n/i18n";
import { detectPlatform } from "./platform/detect";
import type { UpdateManifest } from "./updates/updateManifest";
import { appVersion } from "./version";

export interface HomePageProps {
  /** A newer version found by the UI's own check. */
  update?: UpdateManifest | null;
  /** Given when the program can install it itself. */
  onInstall?(): void;
  onDownload?(url: string): void;
  onDismissUpdate?(): void;
}

export function HomePage({ update, onInstall, onDownload, onDismissUpdate }: HomePageProps = {}) {
  return (
    <main className="home" data-platform={detectPlatform()}>
      <h1 className="home__title">Tessaloume</h1>
      <p className="home__version">Version {appVersion()}</p>
      {update && (
        <div className="tl-update-notice" role="status">
          <span>{t("app.updateNotice", { version: update.version })}</span>{" "}
          {onInstall ? (
            <button type="button" onClick={onInstall}>
              {t("app.updateNoticeInstall")}
            </button>
          ) : (
            <button type="button" onClick={() => onDownload?.(update.url)}>
              {t("app.updateNoticeDownload")}
            </button>
          )}{" "}
          {onDismissUpdate && (
            <button type="button" onClick={onDismissUpdate}>
              {t("app.dismiss")}
            </button>
          )}
        </div>
      )}
    </main>
  );
}
