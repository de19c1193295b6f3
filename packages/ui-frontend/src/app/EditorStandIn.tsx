import { t } from "../i18n/i18n";
import type { AppRoute } from "./routes";

/** Every route but home lands here: the editor screens are not part of this build. */
export function EditorStandIn({ route, onHome }: { route: AppRoute; onHome(): void }) {
  return (
    <main className="tl-standin" data-route={route.kind}>
      <p>{t("app.editorNotInThisBuild")}</p>
      <button type="button" onClick={onHome}>
        {t("app.backHome")}
      </button>
    </main>
  );
}
