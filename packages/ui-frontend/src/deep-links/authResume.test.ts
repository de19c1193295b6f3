import { describe, expect, it } from "vitest";
import { AUTH_RESUME_KEY, readAuthResume, writeAuthResume } from "./authResume";
import { memoryStorage } from "./testStorage";

const NOW = 1_800_000_000_000;
const HOUR = 3_600_000;
const record = { designUuid: "d-1", dirty: true, resumeSave: false, at: NOW - 1000 };

describe("readAuthResume", () => {
  it.each([
    ["a fresh record", JSON.stringify(record), record],
    ["one with export formats", JSON.stringify({ ...record, exportFormats: ["pes"] }), { ...record, exportFormats: ["pes"] }],
    ["one written in the future", JSON.stringify({ ...record, at: NOW + 5000 }), { ...record, at: NOW + 5000 }],
    ["one exactly an hour old", JSON.stringify({ ...record, at: NOW - HOUR }), { ...record, at: NOW - HOUR }],
    ["a stale one", JSON.stringify({ ...record, at: NOW - HOUR - 1 }), null],
    ["text that is not JSON", "{oops", null],
    ["export formats holding a number", JSON.stringify({ ...record, exportFormats: ["pes", 3] }), null],
    ["an empty design id", JSON.stringify({ ...record, designUuid: "" }), null],
    ["dirty as text", JSON.stringify({ ...record, dirty: "yes" }), null],
  ])("%s", (_name, text, expected) => {
    const storage = memoryStorage({ [AUTH_RESUME_KEY]: text });
    expect(readAuthResume(storage, NOW)).toEqual(expected);
    // Read at most once, valid or not.
    expect(storage.getItem(AUTH_RESUME_KEY)).toBeNull();
    expect(readAuthResume(storage, NOW)).toBeNull();
  });

  it("round-trips what writeAuthResume stored", () => {
    const storage = memoryStorage();
    writeAuthResume(storage, record);
    expect(readAuthResume(storage, NOW)).toEqual(record);
  });
});
