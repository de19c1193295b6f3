#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tl/acl/gate.hpp"

namespace tl::acl {
namespace {

const fw::Caller kMain{"main", "main", fw::Origin::Local, "tlapp://localhost/index.html"};

fw::Caller caller(std::string window, fw::Origin origin = fw::Origin::Local,
                  std::string url = "tlapp://localhost/index.html", std::string webview = "") {
  return fw::Caller{window, webview.empty() ? window : webview, origin, std::move(url)};
}

std::unique_ptr<AclGate> gate_with(const std::string& capability_json) {
  auto g = std::make_unique<AclGate>(builtin_catalogue(), Tables{}, "linux");
  auto r = g->add_capability(capability_json);
  EXPECT_TRUE(r.ok()) << r.error();
  return g;
}

constexpr const char* kUpdater =
    R"({"identifier":"u","windows":["main"],"permissions":["updater:default","process:allow-restart"]})";

TEST(AclGate, RunTimeCapabilityAllowsOnlyItsWindow) {
  AclGate g(builtin_catalogue(), Tables{}, "linux");
  auto before = g.check_plugin_command("plugin:updater|check", kMain);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "Command plugin:updater|check not allowed by ACL");

  ASSERT_TRUE(g.add_capability(kUpdater).ok());
  EXPECT_EQ(g.tables().allowed.size(), 5u);
  EXPECT_TRUE(g.check_plugin_command("plugin:updater|check", kMain).ok());
  EXPECT_TRUE(g.check_plugin_command("plugin:process|restart", kMain).ok());
  EXPECT_FALSE(g.check_plugin_command("plugin:updater|check", caller("other")).ok());
  EXPECT_FALSE(g.check_plugin_command("plugin:process|exit", kMain).ok());
}

TEST(AclGate, RemotePagesGetNothingOfALocalGrant) {
  auto g = gate_with(kUpdater);
  auto remote = caller("main", fw::Origin::Remote, "https://example.com/");
  auto r = g->check_plugin_command("plugin:updater|check", remote);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command plugin:updater|check not allowed by ACL");
}

TEST(AclGate, OwnCommandsOnlyFromOwnContent) {
  AclGate g(builtin_catalogue(), Tables{}, "linux");
  EXPECT_TRUE(g.check_own_command("list_autosaves", kMain).ok());
  auto r = g.check_own_command("list_autosaves",
                               caller("main", fw::Origin::Remote, "https://example.com/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command list_autosaves not allowed by ACL");
}

TEST(AclGate, SignInCommandsAreNeverReachable) {
  auto g = gate_with(kUpdater);
  for (const char* cmd : {"apple", "browse", "share", "start"})
    EXPECT_FALSE(g->check_plugin_command(std::string("plugin:sign-in-sheet|") + cmd, kMain).ok());
}

TEST(AclGate, DeniedEntryRefusesEveryPageInEveryWindow) {
  auto g = gate_with(R"({"identifier":"a","windows":["*"],"permissions":["core:window:default"]})");
  EXPECT_TRUE(g->check_plugin_command("plugin:window|title", caller("any")).ok());
  ASSERT_TRUE(
      g->add_capability(
           R"({"identifier":"d","windows":["nowhere"],"permissions":["core:window:deny-title"]})")
          .ok());
  for (const auto& c : {kMain, caller("any"), caller("x", fw::Origin::Remote, "https://a.b/")})
    EXPECT_FALSE(g->check_plugin_command("plugin:window|title", c).ok()) << c.window_label;
  EXPECT_TRUE(g->check_plugin_command("plugin:window|theme", kMain).ok());
}

TEST(AclGate, LabelPatternsAndRemoteOrigins) {
  auto g = gate_with(R"({"identifier":"r","webviews":["docs-*"],
                         "remote":{"urls":["https://docs.example.com/*"]},
                         "permissions":["core:event:default"]})");
  const std::string cmd = "plugin:event|listen";
  struct Row {
    fw::Caller caller;
    bool allowed;
  } rows[] = {
      {caller("w", fw::Origin::Remote, "https://docs.example.com/a", "docs-1"), true},
      {caller("w", fw::Origin::Remote, "https://docs.example.com/a", "docs"), false},
      {caller("w", fw::Origin::Remote, "https://docs.example.com.evil.test/", "docs-1"), false},
      {caller("w", fw::Origin::Remote, "https://x@docs.example.com/", "docs-1"), false},
      {caller("w", fw::Origin::Local, "tlapp://localhost/", "docs-1"), false},  // remote only
  };
  for (const auto& r : rows)
    EXPECT_EQ(g->check_plugin_command(cmd, r.caller).ok(), r.allowed) << r.caller.url;
}

TEST(AclGate, GrantCarriesCommandAndPluginWideScopes) {
  auto g = gate_with(R"({"identifier":"s","windows":["main"],"permissions":[
      {"identifier":"http:allow-fetch","allow":[{"url":"https://a.test/*"}],"deny":[{"url":"https://a.test/x"}]},
      {"identifier":"fs:scope","allow":[{"path":"$HOME/a"}],"deny":[{"path":"$HOME/a/b"}]},
      "fs:allow-read-file","core:window:allow-title"]})");
  auto fetch = g->check_plugin_command("plugin:http|fetch", kMain);
  ASSERT_TRUE(fetch.ok());
  EXPECT_EQ(fetch->command_allow, (std::vector<nlohmann::json>{{{"url", "https://a.test/*"}}}));
  EXPECT_EQ(fetch->command_deny, (std::vector<nlohmann::json>{{{"url", "https://a.test/x"}}}));
  EXPECT_TRUE(fetch->plugin_allow.empty());
  auto read = g->check_plugin_command("plugin:fs|read_file", kMain);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->command_allow.empty());
  EXPECT_EQ(read->plugin_allow, (std::vector<nlohmann::json>{{{"path", "$HOME/a"}}}));
  EXPECT_EQ(read->plugin_deny, (std::vector<nlohmann::json>{{{"path", "$HOME/a/b"}}}));
  // The core areas' plugin-wide scopes live under "core:…", never under a plugin of that name.
  EXPECT_TRUE(g->check_plugin_command("plugin:window|title", kMain)->plugin_allow.empty());
}

TEST(AclGate, BadCapabilitiesAreRefusedAndChangeNothing) {
  AclGate g(builtin_catalogue(), Tables{}, "linux");
  for (const char* bad : {"{", R"({"permissions":[]})", R"({"identifier":"x"})",
                          R"({"identifier":"x","permissions":["fs:a:b"]})",
                          R"({"identifier":"x","permissions":["updater:default","nope:x"]})"}) {
    auto r = g.add_capability(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  EXPECT_TRUE(g.tables().allowed.empty());
  auto r = g.add_capability("{");
  EXPECT_EQ(r.error().rfind("invalid capability: ", 0), 0u) << r.error();
}

TEST(AclGate, ChecksDuringAMergeSeeTheTablesBeforeOrAfter) {
  AclGate g(builtin_catalogue(), Tables{}, "linux");
  std::atomic<bool> added{false}, wrong{false};
  std::thread checker([&] {
    for (int i = 0; i < 20000; ++i) {
      bool was_added = added.load();
      bool ok = g.check_plugin_command("plugin:updater|check", kMain).ok();
      if (was_added && !ok) wrong = true;
    }
  });
  ASSERT_TRUE(g.add_capability(kUpdater).ok());
  added = true;
  checker.join();
  EXPECT_FALSE(wrong.load());
}

}  // namespace
}  // namespace tl::acl
