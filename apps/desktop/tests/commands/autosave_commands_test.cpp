#include <cerrno>

#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

using AutosaveCommands = StoreTest;

std::string put_args(std::string_view key, std::string_view bytes_json,
                     std::string_view label = "Untitled",
                     std::string_view saved_at = "1700000000123") {
  return std::string(R"({"key":)") + nlohmann::json(std::string(key)).dump() + R"(,"label":)" +
         nlohmann::json(std::string(label)).dump() + R"(,"savedAt":)" + std::string(saved_at) +
         R"(,"sourceMode":"sketchpad","vembBytes":)" + std::string(bytes_json) + "}";
}

TEST_F(AutosaveCommands, PutListGetDeleteRoundTrip) {
  auto put =
      call("autosave_put", put_args("my design: v1", "[0,1,254,255]", "Rose \xC3\xA9t\xC3\xA9"));
  ASSERT_TRUE(put.ok) << put.json;
  EXPECT_EQ(put.json, "null");

  // On disk: the bytes as given, and the side record compact, snake_case, in its fixed order.
  EXPECT_EQ(names_in(autosave_dir()),
            (std::vector<std::string>{"my_design__v1.json", "my_design__v1.vemb"}));
  EXPECT_EQ(read_text(autosave_dir() / "my_design__v1.vemb"), std::string("\x00\x01\xFE\xFF", 4));
  EXPECT_EQ(
      read_text(autosave_dir() / "my_design__v1.json"),
      R"({"label":"Rose été","saved_at":1700000000123,"source_mode":"sketchpad","byte_length":4})");

  // The list names the entry by its stem, which reaches the same entry when used as a key.
  auto list = call("autosave_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(
      list.json,
      R"([{"key":"my_design__v1","label":"Rose été","savedAt":1700000000123,"sourceMode":"sketchpad","byteLength":4}])");
  for (const char* key : {"my design: v1", "my_design__v1"}) {
    auto get = call("autosave_get_bytes", R"({"key":)" + nlohmann::json(key).dump() + "}");
    ASSERT_TRUE(get.ok);
    EXPECT_EQ(get.json, "[0,1,254,255]") << key;
  }

  auto del = call("autosave_delete", R"({"key":"my_design__v1"})");
  ASSERT_TRUE(del.ok);
  EXPECT_EQ(del.json, "null");
  EXPECT_TRUE(names_in(autosave_dir()).empty());
  EXPECT_EQ(call("autosave_list").json, "[]");
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"my_design__v1"})").json, "null");
}

TEST_F(AutosaveCommands, AcceptsTheCompactByteFormAndEmptyProjects) {
  ASSERT_TRUE(call("autosave_put", put_args("b64", R"({"$tlBytes":"AAH/"})")).ok);
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"b64"})").json, "[0,1,255]");
  ASSERT_TRUE(call("autosave_put", put_args("empty", "[]")).ok);
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"empty"})").json, "[]");
  EXPECT_EQ(
      read_text(autosave_dir() / "empty.json"),
      R"({"label":"Untitled","saved_at":1700000000123,"source_mode":"sketchpad","byte_length":0})");
}

TEST_F(AutosaveCommands, KeysThatDifferOnlyInReplacedCharactersShareOneEntry) {
  ASSERT_TRUE(call("autosave_put", put_args("a b", "[1]", "first")).ok);
  ASSERT_TRUE(call("autosave_put", put_args("a/b", "[2,2]", "second")).ok);
  ASSERT_TRUE(call("autosave_put", put_args("a\xC3\xA9"
                                            "b",
                                            "[3,3,3]", "third"))
                  .ok);
  EXPECT_EQ(
      call("autosave_list").json,
      R"([{"key":"a_b","label":"third","savedAt":1700000000123,"sourceMode":"sketchpad","byteLength":3}])");
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"a:b"})").json, "[3,3,3]");
  EXPECT_EQ(names_in(autosave_dir()), (std::vector<std::string>{"a_b.json", "a_b.vemb"}));
}

TEST_F(AutosaveCommands, ListReportsTheRecordedLengthNotTheFileSize) {
  ASSERT_TRUE(call("autosave_put", put_args("k", "[1,2,3]")).ok);
  write_text(autosave_dir() / "k.vemb", "changed since");
  auto list = nlohmann::json::parse(call("autosave_list").json);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["byteLength"], 3);
}

TEST_F(AutosaveCommands, ArgumentErrorsRefuseTheCallAndWriteNothing) {
  struct Row {
    std::string args;
    std::string error;  // exact, or a prefix ending in ": " when the reader's reason follows
  };
  const std::string pre = "invalid args `savedAt` for command `autosave_put`: ";
  const Row rows[] = {
      {R"({"key":"k","label":"l","savedAt":1,"sourceMode":"s"})",
       "invalid args `vembBytes` for command `autosave_put`: command autosave_put missing required "
       "key vembBytes"},
      {"{}",
       "invalid args `key` for command `autosave_put`: command autosave_put missing required key "
       "key"},
      {put_args("k", "[1]", "l", "-1"), pre},
      {put_args("k", "[1]", "l", "1.5"), pre},
      {put_args("k", "[1]", "l", "\"5\""), pre},
      {put_args("k", "[1]", "l", "18446744073709551616"), pre},
      {put_args("k", "[1,256]"), "invalid args `vembBytes` for command `autosave_put`: "},
      {put_args("k", "[1,-1]"), "invalid args `vembBytes` for command `autosave_put`: "},
      {put_args("k", "\"AQI=\""), "invalid args `vembBytes` for command `autosave_put`: "},
      // Arguments are read in order: a bad key is reported before anything later.
      {R"({"key":7,"savedAt":-1})", "invalid args `key` for command `autosave_put`: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    auto a = call("autosave_put", row.args);
    ASSERT_FALSE(a.ok);
    std::string text = error_of(a);
    if (row.error.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(row.error)) << text;
      EXPECT_GT(text.size(), row.error.size());
    } else {
      EXPECT_EQ(text, row.error);
    }
  }
  // The body never ran: not even the store folder was made.
  EXPECT_FALSE(fs::exists(autosave_dir()));
  // The largest savedAt is read.
  EXPECT_TRUE(call("autosave_put", put_args("k", "[1]", "l", "18446744073709551615")).ok);
}

TEST_F(AutosaveCommands, UnknownKeysAnswerNullAndCreateOnlyTheFolder) {
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"never"})").json, "null");
  EXPECT_EQ(call("autosave_delete", R"({"key":"never"})").json, "null");
  EXPECT_TRUE(fs::is_directory(autosave_dir()));
  EXPECT_TRUE(names_in(autosave_dir()).empty());
}

TEST_F(AutosaveCommands, FreshInstallationListCreatesTheFolderAndDirAnswersIt) {
  ASSERT_FALSE(fs::exists(app_data()));
  EXPECT_EQ(call("autosave_list").json, "[]");
  EXPECT_TRUE(fs::is_directory(autosave_dir()));
  fs::remove_all(app_data());
  auto dir = call("autosave_dir");
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(nlohmann::json::parse(dir.json), autosave_dir().string());
  EXPECT_TRUE(fs::is_directory(autosave_dir()));
}

#ifndef _WIN32  // a name of bytes that are no text is a POSIX thing
TEST_F(AutosaveCommands, DirReplacesWhatHasNoUnicodeForm) {
  auto odd = root / "d\xFF";
  auto a = make_app(odd);
  auto dir = call_on(a, "autosave_dir", "{}");
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(nlohmann::json::parse(dir.json),
            (root / "d\xEF\xBF\xBD/com.tessaloume.app/autosave").string());
  EXPECT_TRUE(fs::is_directory(odd / "com.tessaloume.app" / "autosave"));
}
#endif

TEST_F(AutosaveCommands, HalfEntriesAreReadAndRemovedButNotListed) {
  write_text(autosave_dir() / "data-only.vemb", "abc");
  write_text(autosave_dir() / "side-only.json",
             R"({"label":"l","saved_at":1,"source_mode":"s","byte_length":1})");
  EXPECT_EQ(call("autosave_list").json, "[]");
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"data-only"})").json, "[97,98,99]");
  EXPECT_EQ(call("autosave_get_bytes", R"({"key":"side-only"})").json, "null");
  EXPECT_TRUE(call("autosave_delete", R"({"key":"data-only"})").ok);
  EXPECT_TRUE(call("autosave_delete", R"({"key":"side-only"})").ok);
  EXPECT_TRUE(names_in(autosave_dir()).empty());
}

TEST_F(AutosaveCommands, SerialiserFailureWritesNothing) {
  // Raw bytes that are not UTF-8 reach the label only from a caller other than the page.
  std::string args = R"({"key":"k","label":"bad )" + std::string("\xFF") +
                     R"(","savedAt":1,"sourceMode":"s","vembBytes":[1]})";
  auto a = call("autosave_put", args);
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(error_of(a).starts_with("serialise sidecar: ")) << error_of(a);
  EXPECT_TRUE(names_in(autosave_dir()).empty());
}

// Failures of the steps every store command shares, in both stores.
TEST_F(AutosaveCommands, SharedStepFailuresCarryTheirPrefixes) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    const std::string put = s.put_args("\"k\"", "[1]", "l");
    // No data folder at all: every command says so.
    auto homeless = make_app(std::nullopt);
    for (auto [cmd, args] : {std::pair{s.put, put},
                             {s.get, s.key_args("k")},
                             {s.del, s.key_args("k")},
                             {s.list, std::string("{}")}}) {
      EXPECT_EQ(error_of(call_on(homeless, cmd, args)), "app_data_dir: unknown path") << cmd;
    }

    // The application data folder is a file: the store folder cannot be made.
    auto blocked_root = root / (std::string("blocked-") + s.folder);
    write_text(blocked_root / "com.tessaloume.app", "not a folder");
    auto blocked = make_app(blocked_root);
    EXPECT_EQ(error_of(call_on(blocked, s.list, "{}")),
              std::string(s.mkdir_failed) + sys_text(ENOTDIR));

    // The store folder is a file: it is used as it is, and its listing fails.
    auto file_root = root / (std::string("file-") + s.folder);
    write_text(file_root / "com.tessaloume.app" / s.folder, "not a folder");
    auto filed = make_app(file_root);
    EXPECT_EQ(error_of(call_on(filed, s.list, "{}")), "read_dir: " + sys_text(ENOTDIR));

    // A folder in the data file's place: found, but unreadable and not removable.
    auto dir = app_data() / s.folder;
    fs::create_directories(dir / (std::string("k.") + s.ext) / "inner");
    write_text(dir / "k.json", "{}");
    EXPECT_EQ(error_of(call(s.get, s.key_args("k"))),
              std::string(s.read_failed) + sys_text(EISDIR));
    EXPECT_EQ(error_of(call(s.del, s.key_args("k"))),
              std::string(s.remove_failed) + sys_text(EISDIR));
    EXPECT_TRUE(fs::exists(dir / "k.json"))
        << "the side file is not touched after the data file failed";

    // A folder in the side file's place: the data file goes, then the side file fails.
    fs::create_directories(dir / "m.json" / "inner");
    write_text(dir / (std::string("m.") + s.ext), "x");
    EXPECT_EQ(error_of(call(s.del, s.key_args("m"))), "remove json: " + sys_text(EISDIR));
    EXPECT_FALSE(fs::exists(dir / (std::string("m.") + s.ext)));
  }
}

}  // namespace
}  // namespace tl::desktop::testing
