import { describe, expect, it } from "vitest";
import { createTranslator, t } from "./i18n";

describe("the translator", () => {
  it("fills {{name}} placeholders and leaves unknown ones visible", () => {
    expect(t("dialogs.updateFailed", { detail: "disk full" })).toBe("Update failed: disk full");
    expect(t("dialogs.aboutVersion", { version: "1.5.0" })).toBe("Version 1.5.0");
    expect(createTranslator({ a: { b: "{{x}} and {{ y }} and {{z}}" } }).t("a.b", { x: 1, y: "two" })).toBe("1 and two and {{z}}");
  });

  it("answers the key itself for a missing text", () => {
    expect(t("dialogs.noSuchKey")).toBe("dialogs.noSuchKey");
    expect(t("nodot")).toBe("nodot");
  });

  it("holds every key the About dialog uses", () => {
    for (const key of [
      "dialogs.aboutVersion", "dialogs.aboutTagline", "dialogs.aboutThirdPartyLicenses", "dialogs.aboutLicensesIntro",
      "dialogs.aboutLicensesFailed", "dialogs.updateCheck", "dialogs.updateChecking", "dialogs.updateUpToDate",
      "dialogs.updateUnavailable", "dialogs.updateFailed", "dialogs.updateAvailable", "dialogs.updateInstall",
      "dialogs.updateInstalling", "common.close", "common.back", "common.loading",
    ]) expect(t(key)).not.toBe(key);
  });
});
