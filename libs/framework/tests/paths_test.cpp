#include "tl/fw/paths.hpp"

#include <gtest/gtest.h>

namespace tl::fw {
namespace {

TEST(Paths, DataFoldersFollowXdgWithHomeFallback) {
  Paths::Environment env;
  env.home = "/home/u";
  Paths p("com.tessaloume.app", std::nullopt, env);
#ifndef _WIN32
  EXPECT_EQ(p.app_data_dir().value(), "/home/u/.local/share/com.tessaloume.app");
  EXPECT_EQ(p.app_local_data_dir().value(), "/home/u/.local/share/com.tessaloume.app");
  EXPECT_EQ(p.config_dir().value(), "/home/u/.config");
  env.xdg_data_home = "/data";
  env.xdg_config_home = "relative/ignored";
  Paths q("com.tessaloume.app", std::nullopt, env);
  EXPECT_EQ(q.app_data_dir().value(), "/data/com.tessaloume.app");
  EXPECT_EQ(q.config_dir().value(), "/home/u/.config");
  Paths none("x", std::nullopt, Paths::Environment{});
  EXPECT_FALSE(none.app_data_dir().has_value());
#endif
}

}  // namespace
}  // namespace tl::fw
