/*
 * Checks that base-directory names resolve to the expected folders and that unknown or unavailable
 * names fail with their messages.
 */
#include <gtest/gtest.h>

#include "tl/plugins/base_directory.hpp"

namespace tl::plugins {
namespace {

// A Linux-style environment with a home and a data home; the other folders, such as config and
// cache, are expected under home.
fw::Paths linux_paths() {
  fw::Paths::Environment env;
  env.home = "/home/u";
  env.xdg_data_home = "/home/u/.local/share";
  return fw::Paths("com.example.app", std::filesystem::path("/opt/app"), env);
}

TEST(BaseDirectory, NamesMeanTheScopeVariablesFolders) {
#ifndef _WIN32
  auto paths = linux_paths();
  const std::pair<const char*, const char*> rows[] = {
      {"appLocalData", "/home/u/.local/share/com.example.app"},
      {"appData", "/home/u/.local/share/com.example.app"},
      {"appConfig", "/home/u/.config/com.example.app"},
      {"appCache", "/home/u/.cache/com.example.app"},
      {"appLog", "/home/u/.local/share/com.example.app/logs"},
      {"home", "/home/u"},
      {"resource", "/opt/app"},
      {"localData", "/home/u/.local/share"},
  };
  for (auto [name, want] : rows) {
    auto dir = base_directory(paths, name);
    ASSERT_TRUE(dir.ok()) << name;
    EXPECT_EQ(dir->string(), want) << name;
  }
#endif
}

TEST(BaseDirectory, UnknownAndUnavailableNamesFail) {
  // No resource folder and an empty environment, so known names that need home or resource are
  // unavailable.
  fw::Paths none("com.example.app", std::nullopt, fw::Paths::Environment{});
  // Names are matched case-sensitively, so a wrong capital is unknown rather than unavailable.
  EXPECT_EQ(base_directory(none, "AppLocalData").error(), "unknown base directory: AppLocalData");
  EXPECT_EQ(base_directory(none, "home").error(), "folder not available: home");
  EXPECT_EQ(base_directory(none, "resource").error(), "folder not available: resource");
}

}  // namespace
}  // namespace tl::plugins
