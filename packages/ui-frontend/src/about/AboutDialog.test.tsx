// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setPlatform, type Platform, type SelfUpdater, type UpdateCheckOutcome } from "../platform";
import { WEBSITE_URL } from "../settings/buildSettings";
import { AboutDialog } from "./AboutDialog";

afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function updater(outcome: UpdateCheckOutcome | Error, install: () => Promise<void> = async () => {}): SelfUpdater {
  return {
    isSupported: async () => true,
    check: vi.fn(async () => {
      if (outcome instanceof Error) throw outcome;
      return outcome;
    }),
    downloadAndInstall: vi.fn(install),
  };
}

function open(props: Partial<Parameters<typeof AboutDialog>[0]> = {}) {
  const onClose = vi.fn();
  const fetchLicenses = vi.fn(async () => "react 19 (MIT)\nPermission is hereby granted");
  const view = render(<AboutDialog isOpen onClose={onClose} version="1.5.0" fetchLicenses={fetchLicenses} {...props} />);
  const reopen = (isOpen: boolean) =>
    view.rerender(<AboutDialog isOpen={isOpen} onClose={onClose} version="1.5.0" fetchLicenses={props.fetchLicenses ?? fetchLicenses} updater={props.updater} />);
  return { onClose, fetchLicenses, view, reopen };
}

const button = (name: string) => screen.getByRole("button", { name });
const flush = () => act(async () => {});

describe("AboutDialog, main view", () => {
  it("shows name, version and tagline, focuses Close, and opens the web site outside the page", async () => {
    const openExternal = vi.fn();
    // Only the members the dialog reaches.
    setPlatform({ kind: "desktop", agentPipe: { kind: "http", defaultPort: 1, open: vi.fn() }, openExternal, httpFetch: vi.fn() } as Partial<Platform> as Platform);
    const { onClose } = open();
    const dialog = screen.getByRole("dialog", { name: "Tessaloume" });
    expect(dialog.textContent).toContain("Version 1.5.0");
    expect(dialog.textContent).toContain("Design machine embroidery");
    expect(document.activeElement).toBe(button("Close"));
    expect(dialog.style.width).toBe("360px");
    expect(dialog.style.padding).toBe("24px");
    expect(dialog.style.borderRadius).toBe("8px");
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull(); // no updater, no area

    fireEvent.click(screen.getByRole("link"));
    expect(openExternal).toHaveBeenCalledWith(WEBSITE_URL);
    fireEvent.click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an update", { status: "available", update: { version: "1.6.0" } } as const, "Version 1.6.0 is available."],
    ["no update", { status: "up-to-date" } as const, "You're on the latest version."],
    ["a failed check", { status: "unavailable" } as const, "Couldn't check for updates right now."],
    ["a rejected check", new Error("offline"), "Couldn't check for updates right now."],
  ])("a check that finds %s says so", async (_name, outcome, text) => {
    open({ updater: updater(outcome) });
    fireEvent.click(button("Check for updates"));
    expect(button("Checking for updates…")).toHaveProperty("disabled", true);
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("installing shows only its text; a failed install shows the failure and the check button again", async () => {
    const install = deferred<void>();
    const u = updater({ status: "available", update: { version: "1.6.0" } }, () => install.promise);
    open({ updater: u });
    fireEvent.click(button("Check for updates"));
    await flush();
    fireEvent.click(button("Download and install"));
    expect(screen.getByText("Downloading update…")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Download and install" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
    expect(u.downloadAndInstall).toHaveBeenCalledWith();
    install.reject(new Error("signature verification failed: bad key"));
    await flush();
    expect(screen.getByText("Update failed: signature verification failed: bad key")).toBeTruthy();
    expect(button("Check for updates")).toBeTruthy();
  });

  it("starts again at idle after being closed while it showed an update", async () => {
    const { reopen } = open({ updater: updater({ status: "available", update: { version: "1.6.0" } }) });
    fireEvent.click(button("Check for updates"));
    await flush();
    reopen(false);
    reopen(true);
    expect(screen.queryByText("Version 1.6.0 is available.")).toBeNull();
    expect(button("Check for updates")).toBeTruthy();
  });
});

describe("AboutDialog, licences view", () => {
  it("loads the text once per opening, and again after a reopening", async () => {
    const { fetchLicenses, reopen } = open();
    fireEvent.click(button("Third-party licences"));
    expect(screen.getByText("Loading…")).toBeTruthy();
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Third-party licences" });
    expect(dialog.querySelector("pre")?.textContent).toContain("Permission is hereby granted");
    expect(dialog.style.width).toBe("720px");
    expect(dialog.style.maxHeight).toBe("calc(100vh - 64px)");
    expect(document.activeElement).toBe(button("Close"));

    fireEvent.click(button("Back"));
    fireEvent.click(button("Third-party licences"));
    expect(screen.getByRole("dialog").querySelector("pre")).toBeTruthy(); // still loaded
    expect(fetchLicenses).toHaveBeenCalledTimes(1);

    reopen(false);
    reopen(true);
    expect(screen.getByRole("dialog", { name: "Tessaloume" })).toBeTruthy(); // back on the main view
    fireEvent.click(button("Third-party licences"));
    await flush();
    expect(fetchLicenses).toHaveBeenCalledTimes(2);
  });

  it("shows a failed load and tries again on the next switch", async () => {
    const fetchLicenses = vi.fn().mockRejectedValueOnce(new Error("HTTP 404")).mockResolvedValueOnce("MIT text");
    open({ fetchLicenses });
    fireEvent.click(button("Third-party licences"));
    await flush();
    expect(screen.getByText("Couldn't load the licences: HTTP 404")).toBeTruthy();
    fireEvent.click(button("Back"));
    fireEvent.click(button("Third-party licences"));
    await flush();
    expect(screen.getByText("MIT text")).toBeTruthy();
    expect(fetchLicenses).toHaveBeenCalledTimes(2);
  });
});
