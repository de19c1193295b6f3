/*
 * These tests cover program start-up. context_on_large_stack runs the context factory on a thread
 * with a large stack, and on failure it ends the process with exit code 101 and a single line.
 * generated_context produces the main window, the package version, plugin settings and the main
 * window's access gate. The tests also cover the version and dev address parsers and the
 * uniqueness of command names.
 */
#include <gtest/gtest.h>

#include "config/build_settings.hpp"
#include "startup/application_context.hpp"
#include "startup/command_list.hpp"
#include "startup/large_stack.hpp"

namespace tl::desktop {
namespace {

TEST(StartupDeathTest, FailingContextEndsWithExitCode101AndOneLine) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary. The
  // pattern is anchored at both ends, so the child must print exactly that one line.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(context_on_large_stack([]() -> fw::Result<fw::Context> { return fw::error("boom"); }),
              ::testing::ExitedWithCode(101),
              "^the generated context failed while it was being created: boom\n$");
}

TEST(Startup, ContextRunsOnItsOwnLargeStack) {
  auto ctx = context_on_large_stack([]() -> fw::Result<fw::Context> {
    // Writing both ends through volatile makes the 6 MiB array really used. ctx is read directly
    // because context_on_large_stack gives back the context itself, not a Result.
    volatile char big[6 * 1024 * 1024];  // would overflow a default-sized thread stack
    big[0] = 1;
    big[sizeof(big) - 1] = big[0];
    return generated_context(fw::AssetTable{});
  });
  EXPECT_EQ(ctx.identifier, "com.tessaloume.app");
}

TEST(GeneratedContext, MainWindowAndPluginSettings) {
  auto ctx = generated_context(fw::AssetTable{});
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  ASSERT_EQ(ctx->windows.size(), 1u);
  const auto& w = ctx->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tessaloume");
  EXPECT_TRUE(w.maximized);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(ctx->package.version, build::kVersion);
  EXPECT_EQ(ctx->plugin_settings.at("deep-link")["desktop"]["schemes"],
            nlohmann::json::array({"tessaloume"}));
  auto endpoint = ctx->plugin_settings.at("updater")["endpoints"][0].get<std::string>();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // "/latest.json" is 12 characters long, so this checks the endpoint's ending.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  EXPECT_EQ(ctx->plugin_settings.at("updater")["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(ctx->plugin_settings.at("updater")["windows"]["installMode"], "passive");
}

TEST(GeneratedContext, VersionAndAddressParsers) {
  auto v = parse_semver("1.5.0");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 5u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre.empty());
  // The rejected forms are: two parts, a leading zero, non-digits, empty input and an empty middle
  // part.
  for (const char* bad : {"1.5", "1.05.0", "a.b.c", "", "1..0"})
    EXPECT_FALSE(parse_semver(bad).ok());
  EXPECT_TRUE(parse_dev_url("http://127.0.0.1:1420/").ok());
  EXPECT_FALSE(parse_dev_url("127.0.0.1:1420").ok());
}

TEST(GeneratedContext, CarriesTheMainWindowsGate) {
  const fw::Caller main_window{"main", "main", fw::Origin::Local, "tlapp://localhost/index.html"};
  auto ctx = generated_context(fw::AssetTable{});
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  auto http = ctx->access->check_plugin_command("plugin:http|fetch_send", main_window);
  ASSERT_TRUE(http.ok());
  // For http fetch_send the grant has four command-level allow entries. For fs mkdir the allows
  // sit only at plugin level.
  EXPECT_EQ(http->command_allow.size(), 4u);
  auto fs = ctx->access->check_plugin_command("plugin:fs|mkdir", main_window);
  ASSERT_TRUE(fs.ok());
  EXPECT_EQ(fs->plugin_allow.size(), 2u);
  EXPECT_TRUE(fs->command_allow.empty());
}

// Every pair is compared, so each duplicate pair is reported on its own.
TEST(CommandList, EveryCommandNameIsUnique) {
  const auto& all = command_table().all();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].name, all[j].name);
}

}  // namespace
}  // namespace tl::desktop
