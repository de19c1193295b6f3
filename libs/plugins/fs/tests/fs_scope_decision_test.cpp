// Which paths a file-system call may act on: the grant's agent-saves entries, what the calling
// document picked in dialogs, and nothing that "..", a symbolic link or a base directory could
// smuggle out.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tl/fw/wide_text.hpp"
#include "tl/plugins/checked_place.hpp"
#include "tl/plugins/file_ops.hpp"

namespace tl::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own root with an agent-saves folder under the app's local data folder and an
// outside folder; the grant allows agent-saves and everything below it, and the picked set starts
// empty.
class FsScopeDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tl-fs-scope-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(root);
    saves = root / "data" / "com.example.app" / "agent-saves";
    fs::create_directories(saves);
    fs::create_directories(root / "outside");
    // Every data variable points at root/data, so the app's local data folder resolves below the
    // test root on any system.
    fw::Paths::Environment env;
    env.home = (root / "home").string();
    env.xdg_data_home = (root / "data").string();
    env.appdata = env.localappdata = env.xdg_data_home;  // where Windows looks
    paths.emplace("com.example.app", std::nullopt, env);
    grant.plugin_allow = {json{{"path", "$APPLOCALDATA/agent-saves"}},
                          json{{"path", "$APPLOCALDATA/agent-saves/**"}}};
    picked = std::make_shared<acl::PickedPaths>();
  }
  void TearDown() override { fs::remove_all(root); }

  // Builds real Args under the write_file command name, which appears in argument error texts, and
  // runs the same checked_place the plugin uses.
  fw::Result<disk::Place> check(const json& args, acl::FsAccess needs = acl::FsAccess::Write,
                                std::uint64_t document = 1) {
    auto text = args.dump();
    fw::Args a("plugin:fs|write_file", text);
    return checked_place(a, *paths, grant, picked, document, needs);
  }
  // Paths reach the JSON as UTF-8, lossy where a system name cannot be converted.
  static json at(const fs::path& p) { return json{{"path", fw::path_to_utf8_lossy(p)}}; }

  fs::path root, saves;
  std::optional<fw::Paths> paths;
  fw::Grant grant;
  std::shared_ptr<acl::PickedPaths> picked;
};

TEST_F(FsScopeDecision, AllowsTheAgentSavesFolderAndBelow) {
  // Extra slashes and "." parts still land inside agent-saves and are allowed; the localData base
  // reaches the same folder through the app's own name.
  const json allowed[] = {
      at(saves),
      at(saves / "a.vemb"),
      at(saves / "deep" / "er" / "b.vemb"),
      {{"path", "agent-saves/a.vemb"}, {"base", "appLocalData"}},
      {{"path", "agent-saves"}, {"base", "appLocalData"}},
      {{"path", "./agent-saves//x/./a.vemb"}, {"base", "appLocalData"}},
      {{"path", "com.example.app/agent-saves/a.vemb"}, {"base", "localData"}},
  };
  for (const auto& args : allowed) EXPECT_TRUE(check(args).ok()) << args.dump();
  // Trusted down to the local data folder; every name below it is opened without following links.
  auto place = check({{"path", "agent-saves/a.vemb"}, {"base", "appLocalData"}});
  // Compared with the canonical form, since the place starts from the fully resolved local data
  // folder.
  EXPECT_EQ(place->folder, fs::canonical(saves.parent_path()));
  EXPECT_EQ(place->names, (std::vector<std::string>{"agent-saves", "a.vemb"}));
}

TEST_F(FsScopeDecision, RefusesEverythingElseWithTheForbiddenPathText) {
  // Each case must fail with the forbidden-path text, not an argument error: the local data folder
  // itself, ".." parts, a sibling sharing the prefix, an outside folder, another base, a relative
  // path without a base and an empty path.
  const json refused[] = {
      at(saves.parent_path() / "a.vemb"),  // directly in the local data folder
      at(saves / ".." / "a.vemb"),
      at(saves.string() + "-other/a.vemb"),  // a sibling that shares the prefix
      at(root / "outside" / "a.vemb"),
      {{"path", "../a.vemb"}, {"base", "appLocalData"}},
      {{"path", "agent-saves/../../x"}, {"base", "appLocalData"}},
      {{"path", "agent-saves/x/../a.vemb"}, {"base", "appLocalData"}},  // no ".." at all
      {{"path", "a.vemb"}, {"base", "home"}},
      {{"path", "agent-saves/a.vemb"}},  // relative without a base
      {{"path", ""}},
  };
  for (const auto& args : refused) {
    auto r = check(args);
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_EQ(r.error().rfind("forbidden path: ", 0), 0u) << r.error();
  }
  // The refusal repeats the path as the call gave it.
  EXPECT_EQ(check({{"path", "agent-saves/a.vemb"}}).error(), "forbidden path: agent-saves/a.vemb");
}

TEST_F(FsScopeDecision, ASymbolicLinkInTheFolderIsNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs extra rights on Windows";
#endif
  std::ofstream(root / "outside" / "secret") << "x";
  // Three links: to a folder outside, to a file outside, and to a folder that stays inside
  // agent-saves.
  fs::create_directory_symlink(root / "outside", saves / "link");
  fs::create_symlink(root / "outside" / "secret", saves / "file-link");
  fs::create_directory(saves / "real");
  fs::create_directory_symlink(saves / "real", saves / "inner");
  // The scope sees names only; the walk that opens them refuses every link, even one that stays
  // inside.
  for (const auto& p : {saves / "link" / "secret", saves / "file-link", saves / "inner" / "a"}) {
    // Each name passes the scope, so the refusal seen comes from the walk inside read_all.
    auto place = check(at(p), acl::FsAccess::Read);
    ASSERT_TRUE(place.ok()) << p;
    EXPECT_EQ(files::read_all(*place).error(), "read file: path holds a symbolic link") << p;
  }
}

TEST_F(FsScopeDecision, APickedPathIsAllowedForItsKindButNotItsSibling) {
  auto chosen = root / "outside" / "rose.dst";
  EXPECT_FALSE(check(at(chosen)).ok());
  // The pick is tied to document 1 and to saving, which the following checks vary one at a time.
  picked->add(1, acl::PickKind::SaveFile, chosen.string());
  EXPECT_TRUE(check(at(chosen)).ok());
  // A "." part still names the picked file.
  EXPECT_TRUE(check(at(root / "outside" / "." / "rose.dst")).ok());
  EXPECT_FALSE(check(at(chosen), acl::FsAccess::Read).ok());      // saved, not opened
  EXPECT_FALSE(check(at(chosen), acl::FsAccess::Write, 2).ok());  // another document's
  // A longer name, the parent folder and a name below the file all stay refused: a pick covers
  // that exact path.
  EXPECT_FALSE(check(at(root / "outside" / "rose.dst.tmp")).ok());
  EXPECT_FALSE(check(at(root / "outside")).ok());
  EXPECT_FALSE(check(at(chosen / "x")).ok());
}

TEST_F(FsScopeDecision, NamesOutsideAsciiReachTheFileTheyName) {
  // UTF-8 from the page, whatever the system's code page (on Windows names are UTF-16).
  auto place =
      check({{"path", "agent-saves/ros\u00e9 \u2013 \u6a21.dst"}, {"base", "appLocalData"}});
  ASSERT_TRUE(place.ok()) << place.error();
  ASSERT_TRUE(files::write_all(*place, {7}, false, true).ok());
  // path_from_utf8 builds the system's form of the name, so the file exists under the name the
  // page sent.
  EXPECT_TRUE(fs::exists(saves / fw::path_from_utf8("ros\u00e9 \u2013 \u6a21.dst")));
  // An OpenFile pick directly in the local data folder, which the grant alone refuses, makes that
  // file readable.
  picked->add(
      1, acl::PickKind::OpenFile,
      fw::path_to_utf8_lossy(saves.parent_path() / fw::path_from_utf8("\u00e9t\u00e9.dst")));
  std::ofstream(saves.parent_path() / fw::path_from_utf8("\u00e9t\u00e9.dst")) << "x";
  auto picked_place =
      check(at(saves.parent_path() / fw::path_from_utf8("\u00e9t\u00e9.dst")), acl::FsAccess::Read);
  ASSERT_TRUE(picked_place.ok()) << picked_place.error();
  EXPECT_EQ(files::read_all(*picked_place).value(), (std::vector<std::uint8_t>{'x'}));
}

TEST_F(FsScopeDecision, ANulInThePathIsAnArgumentErrorBeforeAnyCheck) {
  // The NUL sits inside the string, so the argument error comes before any scope decision.
  auto r = check(at(saves.string() + std::string("/a\0b", 4)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `path` for command `plugin:fs|write_file`: path holds a NUL character");
}

TEST_F(FsScopeDecision, AnUnknownBaseIsAnArgumentError) {
  // An unknown base is reported against the base argument, not as a forbidden path.
  auto r = check({{"path", "a"}, {"base", "nowhere"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error(),
      "invalid args `base` for command `plugin:fs|write_file`: unknown base directory: nowhere");
}

TEST_F(FsScopeDecision, NoGrantNoAccess) {
  // With an empty grant even the agent-saves folder is refused.
  grant = fw::Grant{};
  EXPECT_FALSE(check(at(saves / "a.vemb")).ok());
}

}  // namespace
}  // namespace tl::plugins
