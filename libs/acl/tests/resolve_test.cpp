#include <gtest/gtest.h>

#include "tl/acl/resolve.hpp"

namespace tl::acl {
namespace {

using J = std::vector<nlohmann::json>;

Capability capability(std::vector<PermissionEntry> entries) {
  Capability c;
  c.identifier = "test";
  c.windows = {"main"};
  c.permissions = std::move(entries);
  return c;
}

Tables resolved(std::vector<PermissionEntry> entries, const Catalogue& cat = builtin_catalogue()) {
  auto t = resolve(cat, {capability(std::move(entries))}, "linux");
  EXPECT_TRUE(t.ok()) << t.error();
  return t.ok() ? std::move(t).value() : Tables{};
}

std::vector<std::string> keys(const Tables& t) {
  std::vector<std::string> k;
  for (const auto& [key, entries] : t.allowed) k.push_back(key);
  return k;
}

TEST(Resolve, PathDefaultsResolveInTheirAreaManifest) {
  auto t = resolved({{"core:path:default", {}, {}}});
  EXPECT_EQ(keys(t), (std::vector<std::string>{
                         "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
                         "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize",
                         "plugin:path|resolve", "plugin:path|resolve_directory"}));
}

TEST(Resolve, CoreDefaultGivesNinetyTwoKeysWithoutScopes) {
  auto t = resolved({{"core:default", {}, {}}});
  EXPECT_EQ(t.allowed.size(), 92u);
  EXPECT_EQ(t.allowed_entry_count(), 92u);
  for (const auto& [key, entries] : t.allowed)
    for (const auto& e : entries) EXPECT_FALSE(e.scope.has_value()) << key;
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.plugin_scopes.empty());
  EXPECT_TRUE(t.denied.empty());
  EXPECT_EQ(t.allowed.count("plugin:app|framework_version"), 1u);
  EXPECT_EQ(t.allowed.count("plugin:window|set_title"), 0u);
}

TEST(Resolve, DialogAliasesAllowMessage) {
  auto t = resolved({{"dialog:allow-ask", {}, {}}, {"dialog:allow-confirm", {}, {}}});
  EXPECT_EQ(keys(t), std::vector<std::string>{"plugin:dialog|message"});
  EXPECT_EQ(t.allowed_entry_count(), 2u);
}

TEST(Resolve, FsDefaultGivesNineKeysAndNoScope) {
  auto t = resolved({{"fs:default", {}, {}}});
  EXPECT_EQ(keys(t), (std::vector<std::string>{
                         "plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir",
                         "plugin:fs|read_file", "plugin:fs|read_text_file",
                         "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next",
                         "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}));
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.plugin_scopes.empty() ||
              (t.plugin_scopes.at("fs").allow.empty() && t.plugin_scopes.at("fs").deny.empty()));
}

TEST(Resolve, FsScopeEntryBecomesThePluginWideScope) {
  const J paths{{{"path", "$APPLOCALDATA/a"}}, {{"path", "$APPLOCALDATA/a/**"}}};
  auto t = resolved({{"fs:scope", paths, {}}});
  EXPECT_TRUE(t.allowed.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  ASSERT_EQ(t.plugin_scopes.size(), 1u);
  EXPECT_EQ(t.plugin_scopes.at("fs").allow, paths);
  EXPECT_TRUE(t.plugin_scopes.at("fs").deny.empty());
}

TEST(Resolve, ScopePermissionsOfASetFeedThePluginWideScope) {
  auto t = resolved({{"fs:allow-document-read", {}, {}}});
  EXPECT_EQ(t.plugin_scopes.at("fs").allow,
            (J{{{"path", "$DOCUMENT"}}, {{"path", "$DOCUMENT/*"}}}));
  EXPECT_EQ(t.allowed.count("plugin:fs|read_file"), 1u);
  EXPECT_EQ(t.allowed.count("plugin:fs|write_file"), 0u);
}

TEST(Resolve, HttpDefaultWithUrlsNumbersEachPermission) {
  const J urls{{{"url", "https://a.test/*"}},
               {{"url", "https://b.test/*"}},
               {{"url", "https://c.test/*"}},
               {{"url", "https://d.test/*"}}};
  auto t = resolved({{"http:default", urls, {}}});
  const std::pair<const char*, std::uint32_t> expected[] = {{"plugin:http|fetch", 1},
                                                            {"plugin:http|fetch_cancel", 2},
                                                            {"plugin:http|fetch_send", 3},
                                                            {"plugin:http|fetch_read_body", 4},
                                                            {"plugin:http|fetch_cancel_body", 5}};
  EXPECT_EQ(t.allowed.size(), 5u);
  for (auto [key, number] : expected) {
    ASSERT_EQ(t.allowed.at(key).size(), 1u) << key;
    EXPECT_EQ(t.allowed.at(key)[0].scope, number) << key;
  }
  ASSERT_EQ(t.command_scopes.size(), 5u);
  for (const auto& [n, lists] : t.command_scopes) {
    EXPECT_EQ(lists.allow, urls);
    EXPECT_TRUE(lists.deny.empty());
  }
}

TEST(Resolve, AnEmptyOwnScopeListStillTakesANumber) {
  auto t =
      resolved({{"updater:allow-check", J{}, std::nullopt}, {"updater:allow-install", {}, {}}});
  EXPECT_EQ(t.allowed.at("plugin:updater|check")[0].scope, 1u);
  EXPECT_FALSE(t.allowed.at("plugin:updater|install")[0].scope.has_value());
}

TEST(Resolve, DenyPermissionsFillTheDeniedTable) {
  auto t = resolved({{"process:deny-exit", {}, {}}});
  EXPECT_TRUE(t.allowed.empty());
  EXPECT_EQ(t.denied.at("plugin:process|exit").size(), 1u);
}

TEST(Resolve, Errors) {
  struct Row {
    const char* id;
    std::vector<std::string> parts;  // the error names these values
  } rows[] = {
      {"nope:allow-x", {"unknown manifest", "nope", "clipboard-manager, core, core:app"}},
      {"allow-open", {"unknown manifest"}},  // the application's own manifest does not exist
      {"fs:allow-fly", {"unknown permission", "allow-fly", "fs"}},
      {"sign-in-sheet:default", {}},  // no default set: nothing, no error
  };
  for (const auto& r : rows) {
    auto t = resolve(builtin_catalogue(), {capability({{r.id, {}, {}}})}, "linux");
    if (r.parts.empty()) {
      EXPECT_TRUE(t.ok()) << r.id;
      continue;
    }
    ASSERT_FALSE(t.ok()) << r.id;
    for (const auto& part : r.parts)
      EXPECT_NE(t.error().find(part), std::string::npos) << r.id << ": " << t.error();
  }
}

// A small catalogue that shows the lookup order and member resolution.
Catalogue order_catalogue() {
  Catalogue c;
  Manifest a;
  a.key = "a";
  a.permissions["both"] = Permission{"both", {"from_permission"}, {}, {}, {}, {}};
  a.permissions["p"] = Permission{"p", {"p_cmd"}, {}, {}, {}, {}};
  a.permissions["mac-only"] = Permission{"mac-only", {"mac_cmd"}, {}, {}, {}, {{"macOS"}}};
  a.sets["both"] = PermissionSet{"both", {"p"}};
  a.sets["outer"] = PermissionSet{"outer", {"both", "b:q", "mac-only"}};
  a.sets["stray"] = PermissionSet{"stray", {"zz:p"}};
  a.sets["missing"] = PermissionSet{"missing", {"nothing-here"}};
  c.emplace("a", a);
  Manifest b;
  b.key = "b";
  b.permissions["q"] = Permission{"q", {"q_cmd"}, {}, {}, {}, {}};
  c.emplace("b", b);
  return c;
}

TEST(Resolve, SetsFirstAtTheTopPermissionsFirstInsideASet) {
  const auto cat = order_catalogue();
  EXPECT_EQ(keys(resolved({{"a:both", {}, {}}}, cat)), std::vector<std::string>{"plugin:a|p_cmd"});
  EXPECT_EQ(keys(resolved({{"a:outer", {}, {}}}, cat)),
            (std::vector<std::string>{"plugin:a|from_permission", "plugin:b|q_cmd"}));
}

TEST(Resolve, SetMemberOfAnUnknownPrefixIsLookedUpWholeAndFails) {
  const auto cat = order_catalogue();
  for (const char* set : {"a:stray", "a:missing"}) {
    auto t = resolve(cat, {capability({{set, {}, {}}})}, "linux");
    ASSERT_FALSE(t.ok()) << set;
    EXPECT_NE(t.error().find("not found"), std::string::npos) << t.error();
    EXPECT_NE(t.error().find(set), std::string::npos) << t.error();
  }
}

TEST(Resolve, PlatformsFilterCapabilitiesAndPermissions) {
  const auto cat = order_catalogue();
  auto on = [&](std::string_view platform, std::optional<std::vector<std::string>> platforms) {
    auto c = capability({{"a:outer", {}, {}}});
    c.platforms = std::move(platforms);
    return keys(resolve(cat, {c}, platform).value());
  };
  EXPECT_EQ(on("linux", std::vector<std::string>{"windows"}), std::vector<std::string>{});
  EXPECT_EQ(on("windows", std::vector<std::string>{"windows"}).size(), 2u);
  EXPECT_EQ(on("macOS", std::nullopt).size(), 3u);  // the macOS-only permission counts there
}

TEST(Resolve, BadWindowPatternIsAnError) {
  auto c = capability({{"core:path:default", {}, {}}});
  c.windows = {"[main"};
  EXPECT_FALSE(resolve(builtin_catalogue(), {c}, "linux").ok());
}

TEST(Tables, MergeRenumbersScopesAfterThoseHeld) {
  const J urls{{{"url", "https://a.test/*"}}};
  auto first = resolved({{"http:default", urls, {}}});
  auto second = resolved({{"updater:allow-check", urls, {}}, {"fs:scope", urls, {}}});
  first.merge(second);
  EXPECT_EQ(first.allowed.at("plugin:updater|check")[0].scope, 6u);
  EXPECT_EQ(first.command_scopes.size(), 6u);
  EXPECT_EQ(first.command_scopes.at(6).allow, urls);
  EXPECT_EQ(first.plugin_scopes.at("fs").allow, urls);
  first.merge(resolved({{"fs:scope", urls, {}}}));
  EXPECT_EQ(first.plugin_scopes.at("fs").allow.size(), 2u);
}

}  // namespace
}  // namespace tl::acl
