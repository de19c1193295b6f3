#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tl/acl/catalogue.hpp"
#include "tl/acl/fs_scope.hpp"

namespace tl::acl {
namespace {

namespace fs = std::filesystem;

// A local data folder with "agent-saves" inside, and a secret beside it.
class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tl-acl-" + std::to_string(std::random_device{}()));
    data = root / "data";
    fs::create_directories(data / "agent-saves" / "deep");
    fs::create_directories(root / "outside");
    std::ofstream(data / "secret.json") << "{}";
    std::ofstream(root / "outside" / "passwd") << "x";
    dirs = [this](std::string_view var) -> std::optional<fs::path> {
      if (var == "$APPLOCALDATA") return data;
      return std::nullopt;
    };
  }
  void TearDown() override { fs::remove_all(root); }

  // Empty when this account can make symbolic links here, else why not. Windows allows them only
  // to privileged accounts or in developer mode, and Wine not at all; elsewhere a failure is a
  // fault of the test run and must fail it.
  std::string links_unavailable() const {
#ifdef _WIN32
    std::error_code ec;
    fs::create_symlink(root / "outside", root / "probe-link", ec);
    if (ec) return ec.message();
    fs::remove(root / "probe-link", ec);
#endif
    return {};
  }

  FsScope grant_scope(std::shared_ptr<const PickedPaths> picked = nullptr) const {
    return FsScope(
        {{{"path", "$APPLOCALDATA/agent-saves"}}, {{"path", "$APPLOCALDATA/agent-saves/**"}}}, {},
        dirs, std::move(picked));
  }
  std::string p(const std::string& below_root) const { return (root / below_root).string(); }

  fs::path root, data;
  BaseDirs dirs;
};

TEST_F(FsScopeTest, AgentSavesAndBelowOnly) {
  auto scope = grant_scope();
  struct Row {
    std::string path;
    bool allowed;
  } rows[] = {
      {p("data/agent-saves"), true},
      {p("data/agent-saves/"), true},
      {p("data/agent-saves/a.json"), true},
      {p("data/agent-saves/deep/new/file.json"), true},  // not yet existing
      {p("data//agent-saves///a.json"), true},           // repeated separators
      {p("data/./agent-saves/a.json"), true},
      {p("data/agent-saves/deep/../a.json"), true},
      {p("data/secret.json"), false},
      {p("data"), false},
      {p("data/agent-saves/../secret.json"), false},  // traversal
      {p("data/agent-saves/deep/../../secret.json"), false},
      {p("data/agent-saves/nothing/../../secret.json"), false},
      {p("data/agent-saves-other/a.json"), false},  // a sibling sharing the prefix
      {p("data/agent-savesx"), false},
      {p("outside/passwd"), false},
      {"data/agent-saves/a.json", false},  // relative
      {"", false},
      // No decoding: these name odd files inside the folder, they do not step out of it.
      {p("data/agent-saves/..%2fsecret.json"), true},
      {p("data/agent-saves/..\\..\\secret.json"), fs::path::preferred_separator == '/'},
  };
  for (const auto& r : rows) {
    auto got = scope.check(r.path);
    EXPECT_EQ(got.ok(), r.allowed) << r.path;
    if (!got.ok()) {
      EXPECT_EQ(got.error(), "forbidden path: " + r.path);
    }
  }
}

TEST_F(FsScopeTest, APathHoldingNulIsRefusedForWhatItIs) {
  // The part before the NUL is inside the scope; the system would see only that part.
  auto scope = grant_scope();
  const std::string nul(1, '\0');
  for (const std::string& path :
       {p("data/agent-saves/a") + nul + "b", p("data/agent-saves/a.json") + nul,
        p("outside/passwd") + nul + p("data/agent-saves/x"), nul}) {
    auto got = scope.check(path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "path holds a NUL character");
  }
}

TEST_F(FsScopeTest, SymbolicLinksCannotStepOutside) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  auto saves = data / "agent-saves";
  fs::create_symlink(root / "outside", saves / "link-out");
  fs::create_symlink(root / "outside" / "passwd", saves / "file-out");
  fs::create_symlink(root / "outside" / "new-file", saves / "dangling-out");
  fs::create_symlink(saves / "deep", saves / "link-in");
  fs::create_symlink("../secret.json", saves / "relative-out");
  fs::create_symlink("loop-b", saves / "loop-a");
  fs::create_symlink("loop-a", saves / "loop-b");
  auto scope = grant_scope();
  struct Row {
    std::string path;
    bool allowed;
  } rows[] = {
      {p("data/agent-saves/link-out/passwd"), false},
      {p("data/agent-saves/file-out"), false},
      {p("data/agent-saves/dangling-out"), false},  // writing would create a file outside
      {p("data/agent-saves/relative-out"), false},
      {p("data/agent-saves/loop-a"), false},
      {p("data/agent-saves/link-in/x.json"), true},
      {p("data/agent-saves/link-in/../a.json"), true},  // ".." after a link leaves its target
  };
  for (const auto& r : rows) EXPECT_EQ(scope.check(r.path).ok(), r.allowed) << r.path;
  auto resolved = scope.check(p("data/agent-saves/link-in/x.json"));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, fs::canonical(saves / "deep") / "x.json");
}

TEST_F(FsScopeTest, ALinkedBaseFolderStillMatches) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_directory_symlink(data, root / "data-link");
  BaseDirs linked = [this](std::string_view) -> std::optional<fs::path> {
    return root / "data-link";
  };
  FsScope scope({{{"path", "$APPLOCALDATA/agent-saves/**"}}}, {}, linked);
  EXPECT_TRUE(scope.check(p("data/agent-saves/a.json")).ok());
  EXPECT_TRUE(scope.check(p("data-link/agent-saves/a.json")).ok());
  EXPECT_FALSE(scope.check(p("data-link/secret.json")).ok());
}

TEST_F(FsScopeTest, PickedPathsAreExactlyThatPath) {
  auto picked = std::make_shared<PickedPaths>();
  auto scope = grant_scope(picked);
  const auto chosen = p("outside/design.tlm");
  EXPECT_FALSE(scope.check(chosen).ok());
  picked->add(chosen);
  EXPECT_TRUE(scope.check(chosen).ok());
  EXPECT_TRUE(scope.check(p("outside//./design.tlm")).ok());    // the same file
  EXPECT_FALSE(scope.check(p("outside/design.tlm.bak")).ok());  // a sibling
  EXPECT_FALSE(scope.check(p("outside/passwd")).ok());
  EXPECT_FALSE(scope.check(p("outside")).ok());
  EXPECT_FALSE(scope.check(p("outside/design.tlm/x")).ok());
}

TEST_F(FsScopeTest, PatternsWithWildcardsAndDenials) {
  FsScope scope({{{"path", "$APPLOCALDATA/*"}}, {{"path", "$APPLOCALDATA/agent-saves/**/*.json"}}},
                {{{"path", "$APPLOCALDATA/secret.*"}}}, dirs);
  struct Row {
    std::string path;
    bool allowed;
  } rows[] = {
      {p("data/notes.txt"), true},
      {p("data/agent-saves"), true},
      {p("data/secret.json"), false},  // denied
      {p("data/agent-saves/a.json"), true},
      {p("data/agent-saves/deep/b/c.json"), true},
      {p("data/agent-saves/deep/c.txt"), false},
      {p("data/x/y"), false},  // "*" stays within one segment
  };
  for (const auto& r : rows) EXPECT_EQ(scope.check(r.path).ok(), r.allowed) << r.path;
}

TEST_F(FsScopeTest, PatternsThatDoNotCompile) {
  for (const char* bad :
       {"$NOPE/x", "relative/x", "$APPLOCALDATA/../x", "$APPLOCALDATA/./x", "$APPLOCALDATA/[x"})
    EXPECT_FALSE(PathPattern::compile(bad, dirs).ok()) << bad;
  // An entry that does not compile grants nothing.
  FsScope scope({{{"path", "$APPLOCALDATA/../*"}}, {{"url", "x"}}}, {}, dirs);
  EXPECT_FALSE(scope.check(p("data")).ok());
  EXPECT_FALSE(scope.check(p("outside/passwd")).ok());
}

TEST(BaseDirs, ApplicationFoldersComeFromPaths) {
  fw::Paths::Environment env;
  env.home = "/home/u";
  env.xdg_data_home = "/xdg/data";
  fw::Paths paths("com.tessaloume.app", fs::path("/opt/tl"), env);
  auto dirs = base_dirs_of(paths);
  EXPECT_EQ(dirs("$APPLOCALDATA"), paths.app_local_data_dir());
  EXPECT_EQ(dirs("$APPCONFIG"), paths.app_config_dir());
  EXPECT_EQ(dirs("$HOME"), fs::path("/home/u"));
  EXPECT_EQ(dirs("$RESOURCE"), fs::path("/opt/tl"));
#ifndef _WIN32
  EXPECT_EQ(dirs("$DATA"), fs::path("/xdg/data"));
  EXPECT_EQ(dirs("$FONT"), fs::path("/xdg/data/fonts"));
  // Every variable the catalogue's scopes name has a folder, but "$LOG".
  env.xdg_runtime_dir = "/run/user/1";
  auto all = base_dirs_of(fw::Paths("com.tessaloume.app", fs::path("/opt/tl"), env));
  for (const auto& [id, perm] : builtin_catalogue().at("fs").permissions) {
    if (!perm.scope_allow) continue;
    for (const auto& entry : *perm.scope_allow) {
      auto text = entry["path"].get<std::string>();
      auto var = text.substr(0, text.find('/'));
      EXPECT_EQ(all(var).has_value(), var != "$LOG") << var;
    }
  }
#endif
  EXPECT_EQ(dirs("$DOCUMENT"), paths.user_dir(fw::Paths::UserDir::Document));
  EXPECT_FALSE(dirs("$NOPE").has_value());
}

}  // namespace
}  // namespace tl::acl
