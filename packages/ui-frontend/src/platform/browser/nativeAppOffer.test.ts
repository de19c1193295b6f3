import { describe, expect, it } from "vitest";
import { NATIVE_APP_URL, nativeAppOffer } from "./nativeAppOffer";

const URL_SET = "https://apps.example/tessaloume";

describe("nativeAppOffer", () => {
  it.each([
    ["an iPad", "Mozilla/5.0 (iPad; CPU OS 17_0)", "iPad", 5, true],
    ["a Mac with touch (an iPad asking for the desktop site)", "Mozilla/5.0 (Macintosh; Intel Mac OS X)", "MacIntel", 5, true],
    ["a Mac without touch", "Mozilla/5.0 (Macintosh; Intel Mac OS X)", "MacIntel", 0, false],
    ["a Windows PC", "Mozilla/5.0 (Windows NT 10.0)", "Win32", 10, false],
  ])("for %s", (_name, userAgent, platform, maxTouchPoints, offered) => {
    expect(nativeAppOffer(URL_SET, { userAgent, platform, maxTouchPoints })).toEqual(offered ? { url: URL_SET } : undefined);
    expect(nativeAppOffer("", { userAgent, platform, maxTouchPoints })).toBeUndefined();
  });

  it("has no address in this build", () => {
    expect(NATIVE_APP_URL).toBe("");
  });
});
