// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "../deep-links/testStorage";
import { UPDATE_CHECK_KEY, useUpdateInfo, type UpdateInfoDeps } from "./useUpdateInfo";

afterEach(cleanup);

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;
const NEWER = { version: "1.6.0", url: "https://d.example/" };

function Probe({ version, enabled, deps, seen }: { version: string; enabled: boolean; deps: UpdateInfoDeps; seen: unknown[] }) {
  seen.push(useUpdateInfo(version, enabled, deps));
  return null;
}

function mount(
  record: unknown,
  { version = "1.5.0", enabled = true, answer = NEWER as unknown, pending = undefined as Promise<Response> | undefined } = {},
) {
  const storage = memoryStorage(record === undefined ? {} : { [UPDATE_CHECK_KEY]: JSON.stringify(record) });
  const httpFetch = vi.fn(async () => pending ?? new Response(JSON.stringify(answer), { status: 200 }));
  const deps = { httpFetch, storage, now: () => NOW };
  const seen: unknown[] = [];
  const view = render(<Probe version={version} enabled={enabled} deps={deps} seen={seen} />);
  return { storage, httpFetch, seen, view, deps };
}

const stored = (storage: Storage) => JSON.parse(storage.getItem(UPDATE_CHECK_KEY) ?? "null");

describe("useUpdateInfo", () => {
  it.each([
    ["with an update", NEWER],
    ["remembering no update", null],
  ])("uses a five-hour-old record of this version %s without asking", async (_name, info) => {
    const { httpFetch, seen } = mount({ checkedAt: NOW - 5 * HOUR, forVersion: "1.5.0", info });
    await act(async () => {});
    expect(httpFetch).not.toHaveBeenCalled();
    expect(seen.at(-1)).toEqual(info);
  });

  it.each([
    ["seven hours old", { checkedAt: NOW - 7 * HOUR, forVersion: "1.5.0", info: null }],
    ["made by another version", { checkedAt: NOW - HOUR, forVersion: "1.4.0", info: null }],
    ["missing", undefined],
    ["broken", { checkedAt: "yesterday", forVersion: "1.5.0", info: null }],
  ])("checks again when the record is %s, and replaces it", async (_name, record) => {
    const { httpFetch, seen, storage } = mount(record);
    expect(seen.at(-1)).toBeNull(); // null while checking
    await act(async () => {});
    expect(httpFetch).toHaveBeenCalledTimes(1);
    expect(seen.at(-1)).toEqual(NEWER);
    expect(stored(storage)).toEqual({ checkedAt: NOW, forVersion: "1.5.0", info: NEWER });
  });

  it("remembers a failed check as null", async () => {
    const { storage, seen } = mount(undefined, { answer: "not a manifest" });
    await act(async () => {});
    expect(seen.at(-1)).toBeNull();
    expect(stored(storage)).toEqual({ checkedAt: NOW, forVersion: "1.5.0", info: null });
  });

  it("does nothing while disabled", async () => {
    const { httpFetch, storage } = mount(undefined, { enabled: false });
    await act(async () => {});
    expect(httpFetch).not.toHaveBeenCalled();
    expect(storage.getItem(UPDATE_CHECK_KEY)).toBeNull();
  });

  it("drops an answer that arrives after the view has gone", async () => {
    let answer: (r: Response) => void = () => {};
    const pending = new Promise<Response>((r) => (answer = r));
    const { httpFetch, storage, view } = mount(undefined, { pending });
    expect(httpFetch).toHaveBeenCalledTimes(1);
    view.unmount();
    answer(new Response(JSON.stringify(NEWER)));
    await act(async () => {});
    expect(storage.getItem(UPDATE_CHECK_KEY)).toBeNull();
  });
});
