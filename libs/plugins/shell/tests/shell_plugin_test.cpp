// "open" hands an address to the desktop only once it passed the check.
#include "tl/plugins/shell_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

// A plugin list that holds only the shell plugin, in the form PluginApp takes.
std::vector<std::unique_ptr<fw::Plugin>> shell_plugin() {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(make_shell_plugin());
  return p;
}

TEST(ShellOpen, OnlyCheckedAddressesReachTheDesktop) {
  fw::testing::PluginApp app(shell_plugin());
  auto shell = app.caller("shell");
  EXPECT_EQ(shell.wait("open", R"({"url":"https://tessaloume.example/help"})").json, "null");
  auto refused = shell.wait("open", R"({"url":"file:///etc/passwd"})");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(),
            "only http:, https: and mailto: addresses can be opened: file:///etc/passwd");
  // A call without url fails while reading its arguments, before the check.
  EXPECT_FALSE(shell.wait("open", "{}").ok);
  // Only the first address reached the test desktop; neither the refused call nor the
  // argument-less call did.
  EXPECT_EQ(app.desktop.opened_urls, std::vector<std::string>{"https://tessaloume.example/help"});

  // A desktop failure is passed through unchanged as the answer's text.
  app.desktop.action_error = "no handler for https";
  EXPECT_EQ(shell.wait("open", R"({"url":"https://x.example/"})").text(), "no handler for https");
  // Every desktop call came on the main thread.
  EXPECT_TRUE(app.desktop.off_main_calls().empty());
}

TEST(ShellOpen, AHostWithoutWindowsOpensNothing) {
  // Without a desktop, desktop_of's error answers even a valid address.
  fw::testing::PluginApp app(shell_plugin(), {}, /*with_desktop=*/false);
  EXPECT_EQ(app.caller("shell").wait("open", R"({"url":"https://x.example/"})").text(),
            "this host has no windows");
}

}  // namespace
}  // namespace tl::plugins
