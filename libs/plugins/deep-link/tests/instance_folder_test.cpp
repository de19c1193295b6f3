/*
 * Tests choose_instance_folder. It prefers a folder named after the identifier inside the runtime
 * folder, but only when every part it checks is private to this user and not a link. Otherwise it
 * uses identifier/instance under the cache folder and adds a note saying why the runtime folder
 * was passed over. When the cache folder is unsafe too, it answers an error. Each table row builds
 * its folders in its own numbered subfolder of a fresh private root, then checks the chosen path,
 * the held descriptor and the note or error. Rows that give folders to another user run only as
 * root. A last test covers the length limit of unix_socket_address.
 */
#include "tl/plugins/deep_link/instance_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace tl::plugins::deep_link {
namespace {

namespace fs = std::filesystem;

// Another local user: nobody.
constexpr uid_t kOtherUser = 65534;

class InstanceFolderTest : public ::testing::Test {
 public:  // the rows of the table below make their folders with these
  void SetUp() override {
    // A random suffix keeps concurrent runs from sharing a root.
    root = fs::temp_directory_path() /
           ("tl-instance-folder-" + std::to_string(std::random_device{}()));
    // Clears anything left under the same name before the folders are made.
    fs::remove_all(root);
    fs::create_directories(root);
    ::chmod(root.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(root); }

  // A folder with exactly `mode` (and the parents it needs).
  fs::path folder(const fs::path& path, mode_t mode = 0700) {
    // Existing folders are kept; only the mode is set again.
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }
  void give_to_other_user(const fs::path& path) {
    // chown to another user needs root, hence the needs_root rows. An ASSERT here ends only this
    // helper, not the row.
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
  }
  // A link at `path` to a private folder of this user, so that only the link itself is wrong.
  void link_to_private_folder(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Every link made this way points at the same root/elsewhere folder, which this user owns with
    // mode 0700.
    fs::create_symlink(folder(root / "elsewhere"), path);
  }

  fs::path root;
};

// One case of the table: what to build, whether the runtime folder is passed, and the expected
// folder or refusal.
struct Row {
  const char* what;
  bool needs_root;  // makes folders of another user
  bool with_runtime;
  std::function<void(InstanceFolderTest&, const fs::path& run, const fs::path& cache)> setup;
  const char* folder;   // "runtime", "cache", or nullptr for a refusal
  const char* message;  // in the note (when a folder is chosen) or the error; "" for none
};

TEST_F(InstanceFolderTest, ChoosesAPrivateFolderOfTheUserAndNeverAnotherUsersOrALink) {
  // For rows that need no setup, such as a runtime folder that is never made.
  const auto none = [](InstanceFolderTest&, const fs::path&, const fs::path&) {};
  const Row rows[] = {
      {"no runtime folder: a new folder below the cache folder", false, false, none, "cache", ""},
      {"a private runtime folder", false, true, [](auto& t, auto& run, auto&) { t.folder(run); },
       "runtime", ""},
      {"a runtime folder others may enter", false, true,
       [](auto& t, auto& run, auto&) { t.folder(run, 0755); }, "cache",
       "XDG_RUNTIME_DIR: {run} is not private to this user (mode 0755); using {cache} instead"},
      {"a runtime folder of another user", true, true,
       [](auto& t, auto& run, auto&) { t.give_to_other_user(t.folder(run)); }, "cache",
       "is not private to this user (it belongs to user 65534)"},
      {"a runtime folder that is a link", false, true,
       [](auto& t, auto& run, auto&) { t.link_to_private_folder(run); }, "cache",
       "XDG_RUNTIME_DIR: {run} is a link"},
      {"a runtime folder that does not exist", false, true, none, "cache",
       "XDG_RUNTIME_DIR: open {run}: No such file or directory"},
      {"another user's folder for the program in the runtime folder", true, true,
       [](auto& t, auto& run, auto&) {
         // The runtime folder itself is private; only the program's folder inside it belongs to
         // another user.
         t.folder(run);
         t.give_to_other_user(t.folder(run / "com.example"));
       },
       "cache", "{run}/com.example is not private to this user"},
      {"the cache folder may be a link", false, false,
       [](auto& t, auto&, auto& cache) { t.link_to_private_folder(cache); }, "cache", ""},
      {"another user's program folder above the private one does not matter", true, false,
       [](auto& t, auto&, auto& cache) {
         // Mode 0755 and another owner on cache/com.example are both accepted, because only the
         // instance folder below it must be private.
         t.give_to_other_user(t.folder(cache / "com.example", 0755));
       },
       "cache", ""},
      {"the private folder made by another user", true, false,
       [](auto& t, auto&, auto& cache) {
         // Made by root for user 65534, so the instance folder exists but belongs to someone else,
         // and the cache choice is refused too.
         t.give_to_other_user(t.folder(cache / "com.example/instance"));
       },
       nullptr, "{cache} is not private to this user (it belongs to user 65534)"},
      {"the private folder open to others", false, false,
       [](auto& t, auto&, auto& cache) { t.folder(cache / "com.example/instance", 0755); }, nullptr,
       "{cache} is not private to this user (mode 0755)"},
      {"the private folder as a link", false, false,
       [](auto& t, auto&, auto& cache) {
         // The final instance folder as a link is refused even though its target is private.
         t.link_to_private_folder(cache / "com.example/instance");
       },
       nullptr, "{cache} is a link"},
      {"the program folder in the cache as a link", false, false,
       [](auto& t, auto&, auto& cache) { t.link_to_private_folder(cache / "com.example"); },
       nullptr, "com.example is a link"},
      {"a file where the private folder goes", false, false,
       [](auto& t, auto&, auto& cache) {
         t.folder(cache / "com.example");
         // Opens and closes at once, only to leave an empty file where the folder should be.
         std::fclose(std::fopen((cache / "com.example/instance").c_str(), "w"));
       },
       nullptr, "{cache} is not a folder"},
      {"a bad runtime folder and a bad cache folder: both reasons", false, true,
       [](auto& t, auto& run, auto& cache) {
         // Both folders are open to everyone. The error must then carry the runtime reason and the
         // cache reason, joined by "; ".
         t.folder(run, 0777);
         t.folder(cache / "com.example/instance", 0777);
       },
       nullptr,
       "XDG_RUNTIME_DIR: {run} is not private to this user (mode 0777); {cache} is not private"},
  };
  // Uses the effective user, the same one the chown rows need.
  const bool root_user = ::geteuid() == 0;
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A printed skip, not GTEST_SKIP, so that the remaining rows still run.
    if (row.needs_root && !root_user) {
      std::printf("skipped without root: %s\n", row.what);
      continue;
    }
    // i advances only for rows that run, so each row gets a fresh numbered base and never sees
    // another row's folders.
    const fs::path base = folder(root / std::to_string(i++));
    const fs::path run = base / "run", cache = base / "cache";
    // The two places a chosen folder may be: run/com.example, or cache/com.example/instance.
    const fs::path in_runtime = run / "com.example", in_cache = cache / "com.example/instance";
    row.setup(*this, run, cache);
    auto expand = [&](std::string text) {
      // {run} becomes the runtime folder itself, while {cache} becomes the full instance path
      // under the cache. For example, "{cache} is a link" names cache/com.example/instance.
      for (auto [key, value] : {std::pair{"{run}", run.string()}, {"{cache}", in_cache.string()}})
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
          text.replace(at, std::string(key).size(), value);
      return text;
    };
    const std::string message = expand(row.message);

    // Without with_runtime the runtime folder is not passed at all, so only the cache folder is
    // considered.
    auto chosen = choose_instance_folder(row.with_runtime ? std::optional(run) : std::nullopt,
                                         cache, "com.example");
    if (!row.folder) {
      ASSERT_FALSE(chosen.ok());
      // Messages are matched as substrings, so a row can give just the part that matters.
      EXPECT_NE(chosen.error().find(message), std::string::npos) << chosen.error();
      continue;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    // Picks which of the two expected paths the row names.
    const fs::path expected = std::string(row.folder) == "runtime" ? in_runtime : in_cache;
    EXPECT_EQ(chosen->folder.path(), expected);
    // The descriptor is the folder at that path, and it is private.
    struct stat held {
    }, named{};
    // fstat on the held descriptor against lstat on the path, which does not follow a final link.
    // A matching inode shows the descriptor is the folder at that path, not some link's target.
    ASSERT_EQ(::fstat(chosen->folder.fd(), &held), 0);
    ASSERT_EQ(::lstat(expected.c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    // Whatever the setup, the folder handed back is owned by this user with mode exactly 0700.
    EXPECT_EQ(held.st_uid, ::geteuid());
    EXPECT_EQ(held.st_mode & 0777, 0700u);
    // An empty message means no note may be given at all.
    if (message.empty())
      EXPECT_FALSE(chosen->note) << *chosen->note;
    else
      EXPECT_NE(chosen->note.value_or("").find(message), std::string::npos)
          << chosen->note.value_or("(no note)");
  }
}

TEST_F(InstanceFolderTest, FoldersItMakesAreOpenToNobodyElse) {
  // Neither home nor .cache exists yet, so the call must make every folder on the way.
  const fs::path cache = root / "home/.cache";
  auto chosen = choose_instance_folder(std::nullopt, cache, "com.example");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  // Each made folder, from root/home down to instance, gets mode 0700, not just the last one.
  for (const fs::path& made :
       {root / "home", cache, cache / "com.example", cache / "com.example/instance"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

TEST_F(InstanceFolderTest, WithoutAnyFolderTheReasonsAreGiven) {
  // With no runtime folder and no cache folder, the error names the two variables it could have
  // come from.
  auto neither = choose_instance_folder(std::nullopt, std::nullopt, "com.example");
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error(),
            "no cache folder for the instance (neither XDG_CACHE_HOME nor HOME is set)");
  // A relative cache path is refused before anything is made.
  auto relative = choose_instance_folder(std::nullopt, fs::path("relative/.cache"), "com.example");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "relative/.cache is not an absolute path");
}

TEST(UnixSocketAddress, RefusesAPathThatDoesNotFitWithItsLength) {
  // 107 bytes fit, 108 do not. The error begins with both lengths and then the path itself, which
  // rfind at position 0 checks as a prefix.
  EXPECT_TRUE(unix_socket_address(std::string(107, 'a')).ok());
  auto too_long = unix_socket_address(std::string(108, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().rfind("socket path too long (108 bytes, at most 107): aaa", 0), 0u)
      << too_long.error();
}

}  // namespace
}  // namespace tl::plugins::deep_link
