/*
 * Checks which entries the autosave and font listings report, going by the files each store folder
 * holds. Each test writes data and side files straight into a folder and then calls the listing
 * command, or in one test calls the folder's own `list_items` with a scripted sequence of items.
 * An entry is listed only when its data file has the store's extension exactly and its side file
 * reads strictly. A bad entry is dropped without failing the listing or hiding the entries beside
 * it.
 */
#include "commands/autosave.hpp"
#include "store/store_folder.hpp"
#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

using Listing = StoreTest;

// A side file that passes the strict autosave read, written beside the two-byte data "ab"; the row
// with byte_length 0 below still lists, so this length is not compared with the data.
const char* kSide = R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2})";

// Parses the listing's JSON array and takes `member` from each element as a string, sorted so that
// the test does not depend on the order the folder is walked in; a missing or non-string member
// makes `get` throw.
std::vector<std::string> listed_keys(const std::string& list_json, const char* member) {
  std::vector<std::string> keys;
  for (const auto& e : nlohmann::json::parse(list_json))
    keys.push_back(e[member].get<std::string>());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Only three pairs qualify: "plain", "x.y" (only the last extension is cut) and "folder" (a folder
// named like a data file). Upper- or mixed-case extensions, data without a side file, a side
// folder, temporary names and the font extension are all left out.
TEST_F(Listing, CountsDataFilesByExactExtensionWithAReadableSideFile) {
  const auto d = autosave_dir();
  write_text(d / "plain.vemb", "ab");
  write_text(d / "plain.json", kSide);
  write_text(d / "x.y.vemb", "ab");  // stem keeps all but the last extension
  write_text(d / "x.y.json", kSide);
  fs::create_directories(d / "folder.vemb");  // only the name counts
  write_text(d / "folder.json", kSide);
  write_text(d / "CAPS.VEMB", "ab");
  write_text(d / "CAPS.json", kSide);
  write_text(d / "mixed.Vemb", "ab");
  write_text(d / "mixed.json", kSide);
  write_text(d / ".vemb", "ab");  // a leading full stop only: no extension
  write_text(d / ".json", kSide);
  write_text(d / "side-only.json", kSide);
  write_text(d / "data-only.vemb", "ab");
  write_text(d / "tmp.vemb.tmp", "ab");
  write_text(d / "tmp.json", kSide);
  write_text(d / "back.vemb.prev.tmp", "ab");
  write_text(d / "back.json", kSide);
  write_text(d / "sidefolder.vemb", "ab");
  fs::create_directories(d / "sidefolder.json");
#ifndef _WIN32
  write_text(d / "bad\xFF.vemb", "ab");  // a stem without a Unicode form
  write_text(d / "bad\xFF.json", kSide);
#endif
  write_text(d / "font.font", "ab");
  write_text(d / "font.json", kSide);

  // The listing succeeds even though most of these pairs are unusable.
  auto list = call("autosave_list");
  ASSERT_TRUE(list.ok) << list.json;
  EXPECT_EQ(listed_keys(list.json, "key"), (std::vector<std::string>{"folder", "plain", "x.y"}));
  // Listing repairs nothing.
  EXPECT_TRUE(fs::exists(d / "data-only.vemb"));
  // Leftover temporary files also stay where they are.
  EXPECT_TRUE(fs::exists(d / "tmp.vemb.tmp"));
}

// Items that arrive as errors are dropped, and the listing keeps pulling from the source instead
// of stopping at the first failure.
TEST_F(Listing, AnItemTheListingReportsAsFailedIsSkippedAndTheListingGoesOn) {
  const auto d = autosave_dir();
  for (std::string stem : {"before", "after"}) {
    write_text(d / (stem + ".vemb"), "ab");
    write_text(d / (stem + ".json"), kSide);
  }
  // Resolves the autosave store's folder under the app's paths; `list_items` is then driven
  // directly, without the listing command.
  auto folder = StoreFolder::resolve(app->paths(), autosave_store());
  ASSERT_TRUE(folder.ok()) << folder.error();
  const std::vector<ListingItem> items{fs::path("before.vemb"), fw::error("Input/output error"),
                                       fw::error("Input/output error"), fs::path("after.vemb")};
  // Counts the items handed out. Finishing at `items.size()` shows that the source was read to its
  // end, including both errors.
  std::size_t at = 0;
  // The source answers nullopt once all four items are spent, which ends the listing.
  auto listed = folder->list_items([&]() -> std::optional<ListingItem> {
    if (at == items.size()) return std::nullopt;
    return items[at++];
  });
  std::vector<std::string> stems;
  for (const auto& e : listed) stems.push_back(e.stem);
  EXPECT_EQ(stems, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(at, items.size());
}

// Each row is one side file and whether its entry is listed. A duplicate member, a wrong type, a
// negative, fractional, exponent-form or out-of-range number, trailing text or a non-object all
// drop the entry. Extra members, member order and surrounding whitespace do not.
TEST_F(Listing, ReadsAutosaveSideFilesStrictly) {
  struct Row {
    const char* side;
    bool listed;
  };
  const Row rows[] = {
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2})", true},
      {R"({"byte_length":2,"source_mode":"s","saved_at":1,"label":"l"})", true},  // any order
      {R"({"label":"l","x":{"label":5},"saved_at":1,"source_mode":"s","byte_length":2,"y":[]})",
       true},
      {" \n{ \"label\" : \"l\", \"saved_at\" : 1, \"source_mode\" : \"s\", \"byte_length\" : 2 "
       "}\n\t",
       true},
      {R"({"label":"l","saved_at":18446744073709551615,"source_mode":"s","byte_length":0})", true},
      {R"({"saved_at":1,"source_mode":"s","byte_length":2})", false},  // missing label
      {R"({"label":"l","source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":1,"byte_length":2})", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s"})", false},
      {R"({"label":"l","label":"l","saved_at":1,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2,"saved_at":1})", false},
      {R"({"label":5,"saved_at":1,"source_mode":"s","byte_length":2})", false},
      {R"({"label":null,"saved_at":1,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":"1","source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":-1,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":1.5,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":1e3,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":18446744073709551616,"source_mode":"s","byte_length":2})", false},
      {R"({"label":"l","saved_at":1,"source_mode":true,"byte_length":2})", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":[2]})", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2} x)", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2}{})", false},
      {R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":2)", false},
      {R"([{"label":"l","saved_at":1,"source_mode":"s","byte_length":2}])", false},
      {"", false},
      {"null", false},
      {"label=l", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.side);
    // The folder is emptied for each row so that no earlier row's files carry over.
    fs::remove_all(autosave_dir());
    write_text(autosave_dir() / "e.vemb", "ab");
    write_text(autosave_dir() / "e.json", row.side);
    // A good entry written beside the tested one shows that a bad side file costs only its own
    // entry.
    write_text(autosave_dir() / "good.vemb", "ab");
    write_text(autosave_dir() / "good.json", kSide);
    auto list = call("autosave_list");
    ASSERT_TRUE(list.ok) << "an unreadable side file never fails the listing";
    auto keys = listed_keys(list.json, "key");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "e"), row.listed ? 1 : 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "good"), 1);
    ++n;
  }
}

// The font listing names each entry by the "id" its side file records, not by its file stem. A
// side file that lacks byte_length, has a non-string or duplicate id, has a negative length or has
// trailing text yields no entry.
TEST_F(Listing, ReadsFontSideFilesStrictlyAndNamesFontsByTheirRecordedId) {
  struct Row {
    const char* side;
    std::optional<const char*> id;
  };
  const Row rows[] = {
      {R"({"id":"a:b","family":"F","byte_length":2})", "a:b"},
      {R"({"byte_length":2,"family":"F","id":"other","more":1})", "other"},
      {R"({"id":"a","family":"F"})", std::nullopt},  // byte_length is required though not listed
      {R"({"id":"a","byte_length":2})", std::nullopt},
      {R"({"id":1,"family":"F","byte_length":2})", std::nullopt},
      {R"({"id":"a","id":"a","family":"F","byte_length":2})", std::nullopt},
      {R"({"id":"a","family":"F","byte_length":-2})", std::nullopt},
      {R"({"id":"a","family":"F","byte_length":2},)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.side);
    fs::remove_all(fonts_dir());
    write_text(fonts_dir() / "stem.font", "ab");
    write_text(fonts_dir() / "stem.json", row.side);
    // "UPPER.FONT" has its extension in the wrong case, so it is never listed, whatever its side
    // file holds.
    write_text(fonts_dir() / "UPPER.FONT", "ab");
    write_text(fonts_dir() / "UPPER.json", R"({"id":"u","family":"F","byte_length":2})");
    auto list = call("fonts_list");
    ASSERT_TRUE(list.ok);
    if (row.id) {
      // Only id and family appear in the listing; byte_length is read but not reported.
      EXPECT_EQ(list.json, std::string(R"([{"id":")") + *row.id + R"(","family":"F"}])");
    } else {
      EXPECT_EQ(list.json, "[]");
    }
  }
}

}  // namespace
}  // namespace tl::desktop::testing
