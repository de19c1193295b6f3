/*
 * Checks the access tables the main window's gate is built with, and the gate's decisions. It
 * covers how many command keys and entries are allowed, which keys are granted twice, the numbered
 * HTTP scopes with their host patterns, and the file-system plugin scope. It also covers what the
 * self-update capability adds, and which commands a local, a remote and another window's caller
 * may run.
 */
#include <gtest/gtest.h>

#include <set>

#include "access/main_grant.hpp"
#include "config/build_settings.hpp"

namespace tl::desktop {
namespace {

const fw::Caller kMain{"main", "main", fw::Origin::Local, "tlapp://localhost/index.html"};

constexpr const char* kSelfUpdate =
    R"({"identifier":"self-update","windows":["main"],"permissions":["updater:default","process:allow-restart"]})";

// Records a failed build as a test failure and hands back the gate, or null after such a failure.
std::shared_ptr<acl::AclGate> gate() {
  auto g = main_window_gate();
  EXPECT_TRUE(g.ok()) << g.error();
  return g.ok() ? *g : nullptr;
}

TEST(MainGrant, KeysEntriesAndDoubledKeys) {
  auto t = gate()->tables();
  // 119 keys and 143 entries: the 24 keys listed below carry two entries each, and 119 + 24 = 143
  // holds only if no key has more.
  EXPECT_EQ(t.allowed.size(), 119u);
  EXPECT_EQ(t.allowed_entry_count(), 143u);
  EXPECT_TRUE(t.denied.empty());
  std::set<std::string> doubled;
  for (const auto& [key, entries] : t.allowed) {
    if (entries.size() == 2) doubled.insert(key);
    // Every entry, doubled or not, names the main window alone and no webview, and allows own
    // content but not remote content.
    for (const auto& e : entries) {
      ASSERT_EQ(e.target->windows.size(), 1u);
      EXPECT_EQ(e.target->windows[0].pattern(), "main");
      EXPECT_TRUE(e.target->webviews.empty());
      EXPECT_TRUE(e.target->own_content && !e.target->remote);
    }
  }
  // The expected doubled keys: two plugin commands and the 22 menu commands below.
  std::set<std::string> expected{"plugin:dialog|save", "plugin:fs|mkdir"};
  for (const char* m : {"append",
                        "create_default",
                        "get",
                        "insert",
                        "is_checked",
                        "is_enabled",
                        "items",
                        "new",
                        "popup",
                        "prepend",
                        "remove",
                        "remove_at",
                        "set_accelerator",
                        "set_as_app_menu",
                        "set_as_help_menu_for_nsapp",
                        "set_as_window_menu",
                        "set_as_windows_menu_for_nsapp",
                        "set_checked",
                        "set_enabled",
                        "set_icon",
                        "set_text",
                        "text"})
    expected.insert(std::string("plugin:menu|") + m);
  EXPECT_EQ(doubled, expected);
  // Both file-system scope keys must be present.
  EXPECT_EQ(t.allowed.count("plugin:fs|scope-app-index"), 1u);
  EXPECT_EQ(t.allowed.count("plugin:fs|scope-app-recursive"), 1u);
}

TEST(MainGrant, HttpScopesAndTheFileSystemScope) {
  auto t = gate()->tables();
  const std::pair<const char*, std::uint32_t> numbers[] = {{"fetch", 1},
                                                           {"fetch_cancel", 2},
                                                           {"fetch_send", 3},
                                                           {"fetch_read_body", 4},
                                                           {"fetch_cancel_body", 5}};
  // The five HTTP commands carry scope numbers 1 to 5 in the listed order, one entry each.
  for (auto [cmd, n] : numbers) {
    const auto& entries = t.allowed.at(std::string("plugin:http|") + cmd);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].scope, n) << cmd;
  }
  std::vector<nlohmann::json> urls;
  for (const char* host :
       {build::kDownloadHost, build::kBackendHost, build::kApiHost, build::kStorageHost})
    urls.push_back({{"url", "https://" + std::string(host) + "/*"}});
  // Each of the five numbered scopes allows the same four https host patterns, any path below each
  // host, and denies nothing.
  ASSERT_EQ(t.command_scopes.size(), 5u);
  for (const auto& [n, lists] : t.command_scopes) {
    EXPECT_EQ(lists.allow, urls) << n;
    EXPECT_TRUE(lists.deny.empty());
  }
  ASSERT_EQ(t.plugin_scopes.size(), 1u);
  // The only plugin scope is the file system's: the agent-saves folder itself and everything below
  // it.
  EXPECT_EQ(t.plugin_scopes.at("fs").allow,
            (std::vector<nlohmann::json>{{{"path", "$APPLOCALDATA/agent-saves"}},
                                         {{"path", "$APPLOCALDATA/agent-saves/**"}}}));
  // Outside the HTTP commands no entry carries a scope number.
  for (const auto& [key, entries] : t.allowed) {
    if (key.rfind("plugin:http|", 0) == 0) continue;
    for (const auto& e : entries) EXPECT_FALSE(e.scope.has_value()) << key;
  }
}

TEST(MainGrant, SelfUpdateAddsFiveKeys) {
  auto g = gate();
  // Before the capability the updater is refused; after it there are 119 + 5 = 124 keys and 143 +
  // 5 = 148 entries, and no new command scope.
  EXPECT_FALSE(g->check_plugin_command("plugin:updater|check", kMain).ok());
  ASSERT_TRUE(g->add_capability(kSelfUpdate).ok());
  auto t = g->tables();
  EXPECT_EQ(t.allowed.size(), 124u);
  EXPECT_EQ(t.allowed_entry_count(), 148u);
  EXPECT_EQ(t.command_scopes.size(), 5u);
  for (const char* key :
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install", "plugin:process|restart"}) {
    // Each added key has one entry without a scope.
    ASSERT_EQ(t.allowed.at(key).size(), 1u) << key;
    EXPECT_FALSE(t.allowed.at(key)[0].scope.has_value()) << key;
  }
}

TEST(MainGrant, ChecksOfTheMainWindow) {
  auto g = gate();
  ASSERT_TRUE(g->add_capability(kSelfUpdate).ok());
  // Expected verdicts for the local main caller; some commands of an allowed plugin stay refused,
  // such as set_size beside set_title.
  struct Row {
    const char* command;
    bool allowed;
  } rows[] = {
      {"plugin:window|set_title", true},
      {"plugin:window|set_background_color", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|set_size", false},
      {"plugin:window|close", false},
      {"plugin:window|set_fullscreen", false},
      {"plugin:clipboard-manager|read_text", true},
      {"plugin:clipboard-manager|write_text", false},
      {"plugin:shell|open", true},
      {"plugin:shell|execute", false},
      {"plugin:shell|spawn", false},
      {"plugin:updater|check", true},
      {"plugin:process|restart", true},
      {"plugin:process|exit", false},
      {"plugin:fs|write_file", true},
      {"plugin:fs|remove", false},
      {"plugin:fs|read_dir", true},
      {"plugin:dialog|message", true},
      {"plugin:menu|set_checked", true},
      {"plugin:sign-in-sheet|apple", false},
      {"plugin:sign-in-sheet|browse", false},
      {"plugin:sign-in-sheet|share", false},
      {"plugin:sign-in-sheet|start", false},
      {"plugin:app|framework_version", true},
      {"plugin:app|show", false},
      {"plugin:event|listen", true},
  };
  // The main caller's names with a remote origin, and a local caller of another window: both must
  // be refused for every row.
  const fw::Caller remote{"main", "main", fw::Origin::Remote, "https://example.com/"};
  const fw::Caller other{"other", "other", fw::Origin::Local, "tlapp://localhost/index.html"};
  for (const auto& r : rows) {
    auto local = g->check_plugin_command(r.command, kMain);
    EXPECT_EQ(local.ok(), r.allowed) << r.command;
    if (!local.ok()) {
      // A refusal names the command in a fixed message.
      EXPECT_EQ(local.error(), std::string("Command ") + r.command + " not allowed by ACL");
    }
    EXPECT_FALSE(g->check_plugin_command(r.command, remote).ok()) << r.command;
    EXPECT_FALSE(g->check_plugin_command(r.command, other).ok()) << r.command;
  }
  // The app's own commands follow the same origin rule: refused remotely, allowed for the local
  // main caller.
  EXPECT_FALSE(g->check_own_command("read_autosave", remote).ok());
  EXPECT_TRUE(g->check_own_command("read_autosave", kMain).ok());
}

}  // namespace
}  // namespace tl::desktop
