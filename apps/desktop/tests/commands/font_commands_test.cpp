/*
 * Exercises the font store commands through the store fixture's call helper, checking both the
 * JSON each command answers and the files left in the fonts folder. A font lives as a stem.font
 * bytes file plus a stem.json side file, where the stem is a sanitised form of the id. Listing
 * reads the side files, while reading and deleting derive the stem from the id they are given.
 * Argument errors must name the first key that fails and leave the folder uncreated.
 */
#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

using FontCommands = StoreTest;

// Builds the fonts_put arguments by hand: id and family go through the JSON library so they are
// quoted and escaped, while bytes is spliced in as raw JSON text such as "[70,78]".
std::string put_args(std::string_view id, std::string_view family, std::string_view bytes) {
  return R"({"id":)" + nlohmann::json(std::string(id)).dump() + R"(,"family":)" +
         nlohmann::json(std::string(family)).dump() + R"(,"bytes":)" + std::string(bytes) + "}";
}

TEST_F(FontCommands, KeepsTheIdAsGivenWhileTheFileNameIsSanitised) {
  ASSERT_TRUE(call("fonts_put", put_args("team:script", "Script Hand", "[70,78]")).ok);
  EXPECT_EQ(names_in(fonts_dir()),
            (std::vector<std::string>{"team_script.font", "team_script.json"}));
  EXPECT_EQ(read_text(fonts_dir() / "team_script.json"),
            R"({"id":"team:script","family":"Script Hand","byte_length":2})");
  EXPECT_EQ(call("fonts_list").json, R"([{"id":"team:script","family":"Script Hand"}])");
  // The listed id reaches the same files.
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"team:script"})").json, "[70,78]");
  EXPECT_EQ(call("fonts_delete", R"({"id":"team:script"})").json, "null");
  EXPECT_TRUE(names_in(fonts_dir()).empty());
  // Once both files are gone, a read answers null rather than an error.
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"team:script"})").json, "null");
}

TEST_F(FontCommands, IdsSharingAStemReplaceEachOther) {
  ASSERT_TRUE(call("fonts_put", put_args("a b", "First", "[1]")).ok);
  ASSERT_TRUE(call("fonts_put", put_args("a/b", "Second", "[2]")).ok);
  // "a b" and "a/b" sanitise to the same stem, so the second put overwrote both files and only its
  // id and family are listed; reading by the first id then gets the second's bytes.
  EXPECT_EQ(call("fonts_list").json, R"([{"id":"a/b","family":"Second"}])");
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"a b"})").json, "[2]");
}

TEST_F(FontCommands, ASideFileNamingAnotherIdIsListedByThatId) {
  write_text(fonts_dir() / "x.font", "xx");
  write_text(fonts_dir() / "x.json", R"({"id":"other","family":"F","byte_length":2})");
  EXPECT_EQ(call("fonts_list").json, R"([{"id":"other","family":"F"}])");
  // The read looks for the stem of the id it is given, not for the file the entry came from.
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"other"})").json, "null");
  // The file holds "xx", which comes back as bytes 120 and 120.
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"x"})").json, "[120,120]");
}

TEST_F(FontCommands, AFontWithoutSideFileIsReadAndRemovedButNotListed) {
  write_text(fonts_dir() / "lone.font", "z");
  // With no side file nothing is listed, yet the stem still resolves for the read and the delete
  // below.
  EXPECT_EQ(call("fonts_list").json, "[]");
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"lone"})").json, "[122]");
  EXPECT_TRUE(call("fonts_delete", R"({"id":"lone"})").ok);
  EXPECT_TRUE(names_in(fonts_dir()).empty());
}

TEST_F(FontCommands, FreshInstallationAndFolderAnswer) {
  EXPECT_EQ(call("fonts_list").json, "[]");
  // Listing on a fresh store creates the fonts folder.
  EXPECT_TRUE(fs::is_directory(fonts_dir()));
  EXPECT_EQ(nlohmann::json::parse(call("fonts_dir").json), fonts_dir().string());
  // The two stores sit side by side and do not see each other's files.
  ASSERT_TRUE(call("autosave_put",
                   R"({"key":"s","label":"l","savedAt":1,"sourceMode":"m","vembBytes":[1]})")
                  .ok);
  EXPECT_EQ(call("fonts_list").json, "[]");
  EXPECT_EQ(call("fonts_get_bytes", R"({"id":"s"})").json, "null");
}

// The rows fix the order keys are read: id, then family, then bytes; the third row lacks family
// and has a string for bytes, yet family is the one reported.
TEST_F(FontCommands, ArgumentsAreReadInOrder) {
  struct Row {
    const char* args;
    const char* error;
  };
  const Row rows[] = {
      {R"({"id":"a","family":"F"})",
       "invalid args `bytes` for command `fonts_put`: command fonts_put missing required key "
       "bytes"},
      {R"({"family":"F","bytes":[1]})",
       "invalid args `id` for command `fonts_put`: command fonts_put missing required key id"},
      {R"({"id":"a","bytes":"x"})",
       "invalid args `family` for command `fonts_put`: command fonts_put missing required key "
       "family"},
      {"{}",
       "invalid args `id` for command `fonts_get_bytes`: command fonts_get_bytes missing required "
       "key id"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    // The command is picked from the expected message, so one table covers both commands.
    const char* cmd = std::string_view(row.error).find("fonts_put") != std::string_view::npos
                          ? "fonts_put"
                          : "fonts_get_bytes";
    EXPECT_EQ(error_of(call(cmd, row.args)), row.error);
  }
  // Every call above failed while its arguments were read, so none reached the store and the fonts
  // folder was never created.
  EXPECT_FALSE(fs::exists(fonts_dir()));
}

}  // namespace
}  // namespace tl::desktop::testing
