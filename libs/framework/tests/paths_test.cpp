/*
 * Tests that Paths builds each per-user folder from an injected Environment instead of the
 * process's own variables. On non-Windows systems the folders come from the XDG variables, with
 * fallbacks under home and names read from a user-dirs.dirs file. On Windows they come from the
 * shell's known folders. Each test fills an Environment, builds Paths with an application id and
 * compares the optional results of the folder methods with expected strings.
 */
#include "tl/fw/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shlobj.h>
#endif

namespace tl::fw {
namespace {

TEST(Paths, DataFoldersFollowXdgWithHomeFallback) {
  Paths::Environment env;
  env.home = "/home/u";
  Paths p("com.tessaloume.app", std::nullopt, env);
#ifndef _WIN32
  // With only home set, both app data folders resolve to home/.local/share plus the application
  // id, while config_dir gets no id appended.
  EXPECT_EQ(p.app_data_dir().value(), "/home/u/.local/share/com.tessaloume.app");
  EXPECT_EQ(p.app_local_data_dir().value(), "/home/u/.local/share/com.tessaloume.app");
  EXPECT_EQ(p.config_dir().value(), "/home/u/.config");
  env.xdg_data_home = "/data";
  // A relative XDG value is ignored, so config_dir falls back to home/.config while the absolute
  // data home is taken as given.
  env.xdg_config_home = "relative/ignored";
  Paths q("com.tessaloume.app", std::nullopt, env);
  EXPECT_EQ(q.app_data_dir().value(), "/data/com.tessaloume.app");
  EXPECT_EQ(q.config_dir().value(), "/home/u/.config");
  // With neither home nor any XDG variable there is no base to build on, so the folder is empty
  // rather than guessed.
  Paths none("x", std::nullopt, Paths::Environment{});
  EXPECT_FALSE(none.app_data_dir().has_value());
#endif
}

#ifndef _WIN32
TEST(Paths, BaseFoldersOfTheUser) {
  Paths::Environment env;
  env.home = "/home/u";
  env.xdg_cache_home = "/cache";
  env.xdg_runtime_dir = "/run/user/1";
  Paths p("com.tessaloume.app", std::nullopt, env);
  EXPECT_EQ(p.data_dir().value(), "/home/u/.local/share");
  EXPECT_EQ(p.local_data_dir().value(), "/home/u/.local/share");
  EXPECT_EQ(p.cache_dir().value(), "/cache");
  EXPECT_EQ(p.runtime_dir().value(), "/run/user/1");
  // User folders that the environment does not name default to fixed folder names under home.
  EXPECT_EQ(p.user_dir(Paths::UserDir::Document).value(), "/home/u/Documents");
  EXPECT_EQ(p.user_dir(Paths::UserDir::Audio).value(), "/home/u/Music");
  // A relative runtime dir is rejected, and unlike the data folders it has no home-based fallback,
  // so the result is empty.
  env.xdg_runtime_dir = "relative";
  EXPECT_FALSE(Paths("x", std::nullopt, env).runtime_dir().has_value());
}

TEST(Paths, UserFoldersFromUserDirsFile) {
  // The folder under the temp dir becomes XDG config home, which is where Paths looks for
  // user-dirs.dirs.
  auto config = std::filesystem::temp_directory_path() / "tl-paths-user-dirs";
  std::filesystem::create_directories(config);
  // $HOME is replaced by env.home, an absolute value is taken as written, and a bare $HOME maps to
  // home itself.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n"
                                           << "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                           << "XDG_DESKTOP_DIR=\"$HOME\"\n";
  Paths::Environment env;
  env.home = "/home/u";
  env.xdg_config_home = config.string();
  Paths p("x", std::nullopt, env);
  EXPECT_EQ(p.user_dir(Paths::UserDir::Document).value(), "/home/u/Papiers");
  EXPECT_EQ(p.user_dir(Paths::UserDir::Download).value(), "/srv/downloads");
  EXPECT_EQ(p.user_dir(Paths::UserDir::Desktop).value(), "/home/u");
  EXPECT_EQ(p.user_dir(Paths::UserDir::Video).value(), "/home/u/Videos");  // not in the file
  std::filesystem::remove_all(config);
}
#endif

#ifdef _WIN32
// The data folders are the known folders, not the variables a caller (or a code page) may spoil.
TEST(Paths, WindowsDataFoldersAreTheKnownFolders) {
  // Asks the shell for a known folder; the returned buffer must be freed with CoTaskMemFree, which
  // also accepts the null left by a failed call.
  auto known = [](const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)));
    std::filesystem::path p(raw ? raw : L"");
    CoTaskMemFree(raw);
    return p;
  };
  // Both variables point at a wrong folder, so the checks below pass only if Paths ignores them.
  _wputenv_s(L"APPDATA", L"C:\\not-the-known-folder");
  _wputenv_s(L"LOCALAPPDATA", L"C:\\not-the-known-folder");
  Paths p("com.tessaloume.app", std::nullopt);
  EXPECT_EQ(p.app_data_dir().value(), known(FOLDERID_RoamingAppData) / L"com.tessaloume.app");
  EXPECT_EQ(p.app_local_data_dir().value(), known(FOLDERID_LocalAppData) / L"com.tessaloume.app");
  // Without this check, the two checks above could pass with both methods returning the same
  // folder.
  EXPECT_NE(known(FOLDERID_RoamingAppData), known(FOLDERID_LocalAppData));

  // Texts given through the seam are UTF-8, never read in the code page.
  Paths::Environment env;
  // The UTF-8 bytes must arrive as the matching UTF-16 units, with the four-byte sequence as a
  // surrogate pair, and with the application id appended.
  env.appdata = "C:\\Users\\Zo\xC3\xAB\\\xF0\x9F\x98\x80";
  EXPECT_EQ(Paths("x", std::nullopt, env).app_data_dir().value().native(),
            L"C:\\Users\\Zo\u00EB\\\xD83D\xDE00\\x");
}
#endif

}  // namespace
}  // namespace tl::fw
