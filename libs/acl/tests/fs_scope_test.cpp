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

  FsScope grant_scope(std::shared_ptr<const PickedPaths> picked = nullptr,
                      std::uint64_t document = 1) const {
    return FsScope(
        {{{"path", "$APPLOCALDATA/agent-saves"}}, {{"path", "$APPLOCALDATA/agent-saves/**"}}}, {},
        dirs, std::move(picked), document);
  }
  static constexpr FsAccess kAll =
      FsAccess::Meta | FsAccess::List | FsAccess::Read | FsAccess::Write | FsAccess::MakeFolder;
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
      {p("data/secret.json"), false},
      {p("data"), false},
      {p("data/agent-saves/../secret.json"), false},  // traversal
      {p("data/agent-saves/deep/../../secret.json"), false},
      {p("data/agent-saves/nothing/../../secret.json"), false},
      {p("data/agent-saves/deep/../a.json"), false},  // even one that stays inside
      {p("data/agent-saves-other/a.json"), false},    // a sibling sharing the prefix
      {p("data/agent-savesx"), false},
      {p("outside/passwd"), false},
      {"data/agent-saves/a.json", false},  // relative
      {"", false},
      // No decoding: these name odd files inside the folder, they do not step out of it.
      {p("data/agent-saves/..%2fsecret.json"), true},
      {p("data/agent-saves/..\\..\\secret.json"), fs::path::preferred_separator == '/'},
  };
  for (const auto& r : rows) {
    auto got = scope.check(r.path, kAll);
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
    auto got = scope.check(path, FsAccess::Read);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "path holds a NUL character");
  }
}

TEST_F(FsScopeTest, AnAllowedPathIsTheTrustedFolderAndTheNamesBelowIt) {
  // Nothing below the folder is looked at here: a link there is for the walk that opens the names
  // to refuse, at the time it opens them.
  auto scope = grant_scope();
  const auto real = fs::canonical(data);
  EXPECT_EQ(scope.check(p("data/agent-saves"), FsAccess::Meta).value(),
            (FsTarget{real, {"agent-saves"}}));
  EXPECT_EQ(scope.check(p("data//agent-saves/./link/x.json"), FsAccess::Read).value(),
            (FsTarget{real, {"agent-saves", "link", "x.json"}}));
}

TEST_F(FsScopeTest, ALinkedBaseFolderMatchesAsNamedAndAsResolved) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_directory_symlink(data, root / "data-link");
  BaseDirs linked = [this](std::string_view) -> std::optional<fs::path> {
    return root / "data-link";
  };
  FsScope scope({{{"path", "$APPLOCALDATA/agent-saves/**"}}}, {}, linked);
  const FsTarget want{fs::canonical(data), {"agent-saves", "a.json"}};
  EXPECT_EQ(scope.check(p("data/agent-saves/a.json"), FsAccess::Read).value(), want);
  EXPECT_EQ(scope.check(p("data-link/agent-saves/a.json"), FsAccess::Read).value(), want);
  EXPECT_FALSE(scope.check(p("data-link/secret.json"), FsAccess::Read).ok());
}

// What each kind of pick allows, at the picked path and below it.
TEST_F(FsScopeTest, APickAllowsWhatItsKindSaysAndNothingBeside) {
  auto picked = std::make_shared<PickedPaths>();
  fs::create_directories(root / "outside" / "folder" / "sub");
  picked->add(1, PickKind::OpenFile, p("outside/opened.tlm"));
  picked->add(1, PickKind::SaveFile, p("outside/saved.dst"));
  picked->add(1, PickKind::OpenFolder, p("outside/folder"));
  auto scope = grant_scope(picked);
  struct Row {
    std::string path;
    FsAccess needs;
    bool allowed;
  } rows[] = {
      {p("outside/opened.tlm"), FsAccess::Read, true},
      {p("outside/opened.tlm"), FsAccess::Meta, true},
      {p("outside/opened.tlm"), FsAccess::Write, false},  // picked to open, not to write
      {p("outside/opened.tlm"), FsAccess::Read | FsAccess::Write, false},
      {p("outside/saved.dst"), FsAccess::Write, true},
      {p("outside/saved.dst"), FsAccess::Meta, true},
      {p("outside/saved.dst"), FsAccess::Read, false},  // picked to save, not to read
      {p("outside/folder"), FsAccess::List, true},
      {p("outside/folder/sub"), FsAccess::List, true},
      {p("outside/folder/sub/a.dst"), FsAccess::Read, true},
      {p("outside/folder"), FsAccess::Read, false},
      {p("outside/folder/a.dst"), FsAccess::Write, false},
      {p("outside/folder/new"), FsAccess::MakeFolder, false},
      {p("outside/opened.tlm.bak"), FsAccess::Read, false},  // siblings
      {p("outside/passwd"), FsAccess::Read, false},
      {p("outside"), FsAccess::List, false},
      {p("outside/opened.tlm/x"), FsAccess::Read, false},
      {p("outside/folder/../passwd"), FsAccess::Read, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(scope.check(r.path, r.needs).ok(), r.allowed)
        << r.path << " needs " << static_cast<unsigned>(r.needs);
  // A file is opened in its folder by its name; a folder's names below it follow it.
  const auto out = fs::canonical(root / "outside");
  EXPECT_EQ(scope.check(p("outside//./opened.tlm"), FsAccess::Read).value(),
            (FsTarget{out, {"opened.tlm"}}));
  EXPECT_EQ(scope.check(p("outside/folder/sub/a.dst"), FsAccess::Read).value(),
            (FsTarget{out / "folder", {"sub", "a.dst"}}));
}

TEST_F(FsScopeTest, APickBelongsToItsDocumentAndGoesWithIt) {
  auto picked = std::make_shared<PickedPaths>();
  const auto chosen = p("outside/design.tlm");
  picked->add(1, PickKind::OpenFile, chosen);
  picked->add(2, PickKind::OpenFile, chosen);
  EXPECT_TRUE(grant_scope(picked, 1).check(chosen, FsAccess::Read).ok());
  EXPECT_FALSE(grant_scope(picked, 3).check(chosen, FsAccess::Read).ok());  // another page
  picked->drop_document(1);
  EXPECT_EQ(grant_scope(picked, 1).check(chosen, FsAccess::Read).error(),
            "forbidden path: " + chosen);
  EXPECT_TRUE(grant_scope(picked, 2).check(chosen, FsAccess::Read).ok());
}

TEST_F(FsScopeTest, APickedLinkIsResolvedWhenPicked) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_symlink(root / "outside" / "passwd", root / "outside" / "shortcut");
  auto picked = std::make_shared<PickedPaths>();
  picked->add(1, PickKind::OpenFile, p("outside/shortcut"));
  auto scope = grant_scope(picked);
  const FsTarget want{fs::canonical(root / "outside"), {"passwd"}};
  EXPECT_EQ(scope.check(p("outside/shortcut"), FsAccess::Read).value(), want);  // as picked
  EXPECT_EQ(scope.check(p("outside/passwd"), FsAccess::Read).value(), want);    // as resolved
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
  for (const auto& r : rows) EXPECT_EQ(scope.check(r.path, kAll).ok(), r.allowed) << r.path;
}

TEST_F(FsScopeTest, PatternsThatDoNotCompile) {
  for (const char* bad :
       {"$NOPE/x", "relative/x", "$APPLOCALDATA/../x", "$APPLOCALDATA/./x", "$APPLOCALDATA/[x"})
    EXPECT_FALSE(PathPattern::compile(bad, dirs).ok()) << bad;
  // An entry that does not compile grants nothing.
  FsScope scope({{{"path", "$APPLOCALDATA/../*"}}, {{"url", "x"}}}, {}, dirs);
  EXPECT_FALSE(scope.check(p("data"), kAll).ok());
  EXPECT_FALSE(scope.check(p("outside/passwd"), kAll).ok());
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
