import { useEffect, useId, useRef, useState, type CSSProperties } from "react";
import { getPlatform, type SelfUpdater } from "../platform";
import { t } from "../i18n/i18n";
import { WEBSITE_URL } from "../settings/buildSettings";
import { ModalDialog } from "../ui/ModalDialog";
import { fetchLicensesText } from "../updates/licenses";
import { appVersion } from "../version";

export interface AboutDialogProps {
  isOpen: boolean;
  onClose(): void;
  version?: string;
  fetchLicenses?: () => Promise<string>;
  updater?: SelfUpdater;
}

type View = "main" | "licences";
type LicenceState = { s: "idle" } | { s: "loading" } | { s: "loaded"; text: string } | { s: "failed"; message: string };
type UpdateArea =
  | { s: "idle" }
  | { s: "checking" }
  | { s: "available"; version: string }
  | { s: "up-to-date" }
  | { s: "unavailable" }
  | { s: "installing" }
  | { s: "failed"; message: string };

const messageOf = (reason: unknown) =>
  reason instanceof Error ? reason.message : typeof reason === "string" ? reason : String(reason);

// Main view: a narrow card that keeps 16 px of window on each side.
const MAIN_SURFACE: CSSProperties = {
  width: 360,
  maxWidth: "calc(100vw - 32px)",
  padding: 24,
  borderRadius: 8,
  boxSizing: "border-box",
};
// Licences view: wide enough for 80-column licence texts, 32 px of window above and below.
const LICENCES_SURFACE: CSSProperties = {
  ...MAIN_SURFACE,
  width: 720,
  maxHeight: "calc(100vh - 64px)",
  display: "flex",
  flexDirection: "column",
};
const LICENCE_TEXT: CSSProperties = {
  flex: "1 1 auto",
  minHeight: 0,
  overflow: "auto",
  margin: 0,
  fontFamily: "ui-monospace, monospace",
  whiteSpace: "pre-wrap",
  overflowWrap: "anywhere",
};

export function AboutDialog({
  isOpen,
  onClose,
  version = appVersion(),
  fetchLicenses = fetchLicensesText,
  updater,
}: AboutDialogProps) {
  const titleId = useId();
  const closeButton = useRef<HTMLButtonElement>(null);
  const licencesClose = useRef<HTMLButtonElement>(null);
  const [view, setView] = useState<View>("main");
  const [licences, setLicences] = useState<LicenceState>({ s: "idle" });
  const [update, setUpdate] = useState<UpdateArea>({ s: "idle" });
  // Answers that arrive after the dialog closed belong to an opening that is over.
  const opening = useRef(0);

  useEffect(() => {
    if (isOpen) return;
    opening.current += 1;
    setView("main");
    setLicences({ s: "idle" });
    setUpdate({ s: "idle" });
  }, [isOpen]);

  useEffect(() => {
    if (view === "licences") licencesClose.current?.focus();
    else if (isOpen) closeButton.current?.focus();
  }, [view, isOpen]);

  const showLicences = () => {
    setView("licences");
    if (licences.s === "loaded" || licences.s === "loading") return;
    const mine = opening.current;
    setLicences({ s: "loading" });
    fetchLicenses().then(
      (text) => mine === opening.current && setLicences({ s: "loaded", text }),
      (reason) => mine === opening.current && setLicences({ s: "failed", message: messageOf(reason) }),
    );
  };

  const check = () => {
    if (!updater) return;
    const mine = opening.current;
    setUpdate({ s: "checking" });
    updater.check().then(
      (outcome) => {
        if (mine !== opening.current) return;
        if (outcome.status === "available") setUpdate({ s: "available", version: outcome.update.version });
        else if (outcome.status === "up-to-date") setUpdate({ s: "up-to-date" });
        else setUpdate({ s: "unavailable" });
      },
      () => mine === opening.current && setUpdate({ s: "unavailable" }),
    );
  };

  const install = () => {
    if (!updater) return;
    const mine = opening.current;
    setUpdate({ s: "installing" });
    // On success the program restarts; only a failure comes back here.
    updater.downloadAndInstall().catch((reason) => {
      if (mine === opening.current) setUpdate({ s: "failed", message: messageOf(reason) });
    });
  };

  if (view === "licences") {
    return (
      <ModalDialog isOpen={isOpen} onClose={onClose} labelledBy={titleId} surfaceStyle={LICENCES_SURFACE} initialFocus={licencesClose}>
        <h2 id={titleId} className="tl-about__title">
          {t("dialogs.aboutThirdPartyLicenses")}
        </h2>
        <p>{t("dialogs.aboutLicensesIntro")}</p>
        <div className="tl-about__licences" style={LICENCE_TEXT} tabIndex={0} data-state={licences.s}>
          {licences.s === "loaded" ? (
            <pre style={{ margin: 0, whiteSpace: "inherit", font: "inherit" }}>{licences.text}</pre>
          ) : licences.s === "failed" ? (
            <p className="tl-about__error">{t("dialogs.aboutLicensesFailed", { detail: licences.message })}</p>
          ) : (
            <p>{t("common.loading")}</p>
          )}
        </div>
        <div className="tl-about__buttons">
          <button type="button" onClick={() => setView("main")}>
            {t("common.back")}
          </button>
          <button type="button" ref={licencesClose} onClick={onClose}>
            {t("common.close")}
          </button>
        </div>
      </ModalDialog>
    );
  }

  return (
    <ModalDialog isOpen={isOpen} onClose={onClose} labelledBy={titleId} surfaceStyle={MAIN_SURFACE} initialFocus={closeButton}>
      <h2 id={titleId} className="tl-about__title">
        Tessaloume
      </h2>
      <p className="tl-about__version">{t("dialogs.aboutVersion", { version })}</p>
      <p className="tl-about__tagline">{t("dialogs.aboutTagline")}</p>
      <p>
        <a
          href={WEBSITE_URL}
          onClick={(event) => {
            event.preventDefault();
            void getPlatform().openExternal(WEBSITE_URL);
          }}
        >
          {t("dialogs.aboutWebsite")}
        </a>
      </p>
      <p>
        <button type="button" className="tl-link-button" onClick={showLicences}>
          {t("dialogs.aboutThirdPartyLicenses")}
        </button>
      </p>
      {updater && <UpdateAreaView area={update} onCheck={check} onInstall={install} />}
      <div className="tl-about__buttons">
        <button type="button" ref={closeButton} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </ModalDialog>
  );
}

function UpdateAreaView({ area, onCheck, onInstall }: { area: UpdateArea; onCheck(): void; onInstall(): void }) {
  if (area.s === "installing") {
    return (
      <div className="tl-about__update" aria-live="polite">
        <p>{t("dialogs.updateInstalling")}</p>
      </div>
    );
  }
  if (area.s === "available") {
    return (
      <div className="tl-about__update" aria-live="polite">
        <p>{t("dialogs.updateAvailable", { version: area.version })}</p>
        <button type="button" onClick={onInstall}>
          {t("dialogs.updateInstall")}
        </button>
      </div>
    );
  }
  const checking = area.s === "checking";
  return (
    <div className="tl-about__update" aria-live="polite">
      <button type="button" disabled={checking} onClick={onCheck}>
        {checking ? t("dialogs.updateChecking") : t("dialogs.updateCheck")}
      </button>
      {area.s === "up-to-date" && <p>{t("dialogs.updateUpToDate")}</p>}
      {area.s === "unavailable" && <p>{t("dialogs.updateUnavailable")}</p>}
      {area.s === "failed" && (
        <p className="tl-about__error" style={{ color: "var(--tl-danger, #b3261e)" }}>
          {t("dialogs.updateFailed", { detail: area.message })}
        </p>
      )}
    </div>
  );
}

export default AboutDialog;
