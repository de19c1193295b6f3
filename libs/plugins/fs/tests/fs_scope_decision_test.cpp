// Which paths a file-system call may act on: the grant's agent-saves entries, paths picked in
// dialogs, and nothing that "..", a symbolic link or a base directory could smuggle out.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tl/plugins/fs_target.hpp"

namespace tl::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

  fw::Result<fs::path> check(const json& args) {
    auto text = args.dump();
    fw::Args a("plugin:fs|write_file", text);
    return checked_path(a, *paths, grant, picked);
  }
  static json at(const fs::path& p) { return json{{"path", p.string()}}; }

  fs::path root, saves;
  std::optional<fw::Paths> paths;
  fw::Grant grant;
  std::shared_ptr<acl::PickedPaths> picked;
};

TEST_F(FsScopeDecision, AllowsTheAgentSavesFolderAndBelow) {
  const json allowed[] = {
      at(saves),
      at(saves / "a.vemb"),
      at(saves / "deep" / "er" / "b.vemb"),
      {{"path", "agent-saves/a.vemb"}, {"base", "appLocalData"}},
      {{"path", "agent-saves"}, {"base", "appLocalData"}},
      {{"path", "./agent-saves//x/../a.vemb"}, {"base", "appLocalData"}},
      {{"path", "com.example.app/agent-saves/a.vemb"}, {"base", "localData"}},
  };
  for (const auto& args : allowed) EXPECT_TRUE(check(args).ok()) << args.dump();
  EXPECT_EQ(check({{"path", "agent-saves/a.vemb"}, {"base", "appLocalData"}}).value(),
            saves / "a.vemb");
}

TEST_F(FsScopeDecision, RefusesEverythingElseWithTheForbiddenPathText) {
  const json refused[] = {
      at(saves.parent_path() / "a.vemb"),  // directly in the local data folder
      at(saves / ".." / "a.vemb"),
      at(saves.string() + "-other/a.vemb"),  // a sibling that shares the prefix
      at(root / "outside" / "a.vemb"),
      {{"path", "../a.vemb"}, {"base", "appLocalData"}},
      {{"path", "agent-saves/../../x"}, {"base", "appLocalData"}},
      {{"path", "a.vemb"}, {"base", "home"}},
      {{"path", "agent-saves/a.vemb"}},  // relative without a base
      {{"path", ""}},
  };
  for (const auto& args : refused) {
    auto r = check(args);
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_EQ(r.error().rfind("forbidden path: ", 0), 0u) << r.error();
  }
  EXPECT_EQ(check({{"path", "agent-saves/a.vemb"}}).error(), "forbidden path: agent-saves/a.vemb");
}

TEST_F(FsScopeDecision, ASymbolicLinkOutOfTheFolderIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs extra rights on Windows";
#endif
  fs::create_directory_symlink(root / "outside", saves / "link");
  fs::create_symlink(root / "outside" / "secret", saves / "file-link");
  EXPECT_FALSE(check(at(saves / "link" / "a.vemb")).ok());
  EXPECT_FALSE(check(at(saves / "file-link")).ok());  // dangling, still followed
  // A link inside the folder that stays inside is fine, and the real path is what is acted on.
  fs::create_directory(saves / "real");
  fs::create_directory_symlink(saves / "real", saves / "inner");
  EXPECT_EQ(check(at(saves / "inner" / "a.vemb")).value(), saves / "real" / "a.vemb");
}

TEST_F(FsScopeDecision, APickedPathIsAllowedButNotItsSibling) {
  auto chosen = root / "outside" / "rose.dst";
  EXPECT_FALSE(check(at(chosen)).ok());
  picked->add(chosen.string());
  EXPECT_TRUE(check(at(chosen)).ok());
  EXPECT_TRUE(check(at(root / "outside" / "." / "rose.dst")).ok());
  EXPECT_FALSE(check(at(root / "outside" / "rose.dst.tmp")).ok());
  EXPECT_FALSE(check(at(root / "outside")).ok());
  EXPECT_FALSE(check(at(chosen / "x")).ok());
}

TEST_F(FsScopeDecision, ANulInThePathIsAnArgumentErrorBeforeAnyCheck) {
  auto r = check(at(saves.string() + std::string("/a\0b", 4)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `path` for command `plugin:fs|write_file`: path holds a NUL character");
}

TEST_F(FsScopeDecision, AnUnknownBaseIsAnArgumentError) {
  auto r = check({{"path", "a"}, {"base", "nowhere"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error(),
      "invalid args `base` for command `plugin:fs|write_file`: unknown base directory: nowhere");
}

TEST_F(FsScopeDecision, NoGrantNoAccess) {
  grant = fw::Grant{};
  EXPECT_FALSE(check(at(saves / "a.vemb")).ok());
}

}  // namespace
}  // namespace tl::plugins
