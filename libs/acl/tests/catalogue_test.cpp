/*
 * Checks the built-in permission catalogue against fixed expectations. These cover a census of
 * manifests with their default-set sizes and permission and set counts, and the identifier form
 * rules for every key, permission, set and member. They also cover the naming rule tying each
 * "allow-" or "deny-" permission to one command, and specific file-system and core entries. The
 * census test walks the catalogue's iteration order in step with kCensus, so the table must list
 * keys in that same order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "tl/acl/catalogue.hpp"
#include "tl/acl/identifier.hpp"

namespace tl::acl {
namespace {

// One expected manifest: its key, the size of its default set, and how many permissions and named
// sets it holds.
struct CensusRow {
  const char* key;
  int default_members;  // -1: no default set
  std::size_t permissions;
  std::size_t sets;
};

// The census the catalogue is built to, in key order.
const CensusRow kCensus[] = {
    {"clipboard-manager", 0, 12, 0},
    {"core", 9, 0, 0},
    {"core:app", 8, 30, 0},
    {"core:event", 4, 8, 0},
    {"core:image", 5, 10, 0},
    {"core:menu", 22, 44, 0},
    {"core:path", 8, 16, 0},
    {"core:resources", 1, 2, 0},
    {"core:tray", 12, 24, 0},
    {"core:webview", 4, 36, 0},
    {"core:window", 28, 156, 0},
    {"deep-link", 1, 8, 0},
    {"dialog", 3, 10, 0},
    {"fs", 3, 140, 151},
    {"http", 5, 10, 0},
    {"process", 2, 4, 0},
    {"shell", 1, 10, 0},
    {"sign-in-sheet", -1, 8, 0},
    {"updater", 4, 8, 0},
};

TEST(Catalogue, MatchesTheCensus) {
  const auto& c = builtin_catalogue();
  // Asserted first so the iterator walk below cannot run past the end.
  ASSERT_EQ(c.size(), std::size(kCensus));
  auto it = c.begin();
  std::size_t permissions = 0, sets = 0;
  for (const auto& row : kCensus) {
    SCOPED_TRACE(row.key);
    const Manifest& m = it->second;
    EXPECT_EQ(it->first, row.key);
    EXPECT_EQ(m.key, row.key);
    // A default set with zero members, as for clipboard-manager, is distinct from having none, as
    // for sign-in-sheet.
    if (row.default_members < 0) {
      EXPECT_FALSE(m.default_set.has_value());
    } else {
      ASSERT_TRUE(m.default_set.has_value());
      EXPECT_EQ(m.default_set->members.size(), static_cast<std::size_t>(row.default_members));
    }
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.sets.size(), row.sets);
    permissions += m.permissions.size();
    sets += m.sets.size();
    ++it;
  }
  // The totals are the column sums of kCensus; all 151 sets belong to fs.
  EXPECT_EQ(permissions, 536u);
  EXPECT_EQ(sets, 151u);
}

TEST(Catalogue, EveryIdentifierObeysTheFormRulesAndEqualsItsKey) {
  for (const auto& [key, m] : builtin_catalogue()) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      // Identifiers are checked with their manifest key in front, so a core area id such as
      // "core:window:x" passes only through the "core:" exception for a second colon.
      EXPECT_TRUE(check_identifier(key + ":" + id).ok()) << key << ":" << id;
    }
    for (const auto& [id, s] : m.sets) {
      EXPECT_EQ(id, s.identifier);
      EXPECT_TRUE(check_identifier(key + ":" + id).ok()) << key << ":" << id;
      // Set members are checked as written, with or without a manifest prefix.
      for (const auto& member : s.members) EXPECT_TRUE(check_identifier(member).ok()) << member;
    }
    if (m.default_set) {
      for (const auto& member : m.default_set->members)
        EXPECT_TRUE(check_identifier(member).ok()) << member;
    }
  }
}

// Apart from the listed exceptions, "allow-x-y" allows exactly "x_y" and "deny-x-y" denies it.
TEST(Catalogue, AllowAndDenyPairsGovernOneCommand) {
  const std::set<std::string> exceptions{
      "dialog:allow-ask",           "dialog:allow-confirm",          "dialog:deny-ask",
      "dialog:deny-confirm",        "fs:allow-read-text-file-lines", "fs:allow-write-file",
      "fs:deny-webview-data-linux", "fs:deny-webview-data-windows"};
  std::size_t scope_permissions = 0;
  for (const auto& [key, m] : builtin_catalogue()) {
    std::size_t allows = 0, denies = 0;
    for (const auto& [id, p] : m.permissions) {
      // No built-in permission carries deny scopes or a platform list.
      EXPECT_FALSE(p.scope_deny.has_value()) << id;
      EXPECT_FALSE(p.platforms.has_value()) << id;
      // Scope-carrying permissions exist only in fs and grant no commands, so resolve files their
      // lists under plugin_scopes and not under a numbered command scope.
      if (p.scope_allow) {
        ++scope_permissions;
        EXPECT_EQ(key, "fs");
        EXPECT_TRUE(p.allow.empty() && p.deny.empty()) << id;
      }
      // Allows and denies are counted before the exception check, so the exceptions still count
      // toward the pair totals.
      if (id.rfind("allow-", 0) == 0) ++allows;
      if (id.rfind("deny-", 0) == 0) ++denies;
      if (exceptions.count(key + ":" + id)) continue;
      // rfind(pre, 0) == 0 tests for the prefix. For example, "allow-read-file" must allow exactly
      // {"read_file"} and deny nothing.
      for (auto [prefix, list, other] :
           {std::tuple{"allow-", &p.allow, &p.deny}, std::tuple{"deny-", &p.deny, &p.allow}}) {
        std::string_view pre = prefix;
        if (id.rfind(pre, 0) != 0) continue;
        std::string command = id.substr(pre.size());
        for (char& ch : command)
          if (ch == '-') ch = '_';
        EXPECT_EQ(*list, std::vector<std::string>{command}) << key << ":" << id;
        EXPECT_TRUE(other->empty()) << key << ":" << id;
      }
    }
    // One pair per command name; fs also has the two empty "deny-webview-data-…" permissions.
    EXPECT_EQ(allows + (key == "fs" ? 2 : 0), denies) << key;
  }
  // 75 fs permissions carry scope_allow lists.
  EXPECT_EQ(scope_permissions, 75u);
}

TEST(Catalogue, FileSystemExceptionsAndScopeGroups) {
  const Manifest& fs = builtin_catalogue().at("fs");
  const auto& p = fs.permissions;
  using V = std::vector<std::string>;
  // These exceptions allow several commands each; one allow list also holds an entry equal to the
  // scope permission name "scope-app-index".
  EXPECT_EQ(p.at("allow-read-text-file-lines").allow,
            (V{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(p.at("allow-write-file").allow, (V{"write_file", "open", "write"}));
  EXPECT_EQ(p.at("create-app-specific-dirs").allow, (V{"mkdir", "scope-app-index"}));
  EXPECT_EQ(p.at("read-app-specific-dirs-recursive").allow,
            (V{"read_dir", "read_file", "read_text_file", "read_text_file_lines",
               "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  // These permissions hold neither commands nor scope lists, so resolve skips them.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    EXPECT_TRUE(p.at(empty).allow.empty() && p.at(empty).deny.empty()) << empty;
    EXPECT_FALSE(p.at(empty).scope_allow.has_value()) << empty;
  }
  using J = std::vector<nlohmann::json>;
  EXPECT_EQ(*p.at("scope-document").scope_allow,
            (J{{{"path", "$DOCUMENT"}}, {{"path", "$DOCUMENT/*"}}}));
  EXPECT_EQ(*p.at("scope-document-index").scope_allow, (J{{{"path", "$DOCUMENT"}}}));
  EXPECT_EQ(*p.at("scope-applocaldata-recursive").scope_allow,
            (J{{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}}));
  EXPECT_EQ(*p.at("scope-app-index").scope_allow, (J{{{"path", "$APPCONFIG"}},
                                                     {{"path", "$APPDATA"}},
                                                     {{"path", "$APPLOCALDATA"}},
                                                     {{"path", "$APPCACHE"}},
                                                     {{"path", "$APPLOG"}}}));
  EXPECT_EQ(p.at("scope-app").scope_allow->size(), 10u);
  EXPECT_EQ(p.at("scope-app-recursive").scope_allow->at(1),
            (nlohmann::json{{"path", "$APPCONFIG/**"}}));

  EXPECT_EQ(fs.sets.at("allow-document-read").members, (V{"read-all", "scope-document"}));
  EXPECT_EQ(fs.sets.at("allow-home-meta").members, (V{"read-meta", "scope-home-index"}));
  EXPECT_EQ(fs.sets.at("allow-app-write-recursive").members,
            (V{"write-all", "scope-app-recursive"}));
  // deny-default groups the two command-less webview-data permissions, and the fs default set
  // includes it by its unprefixed name.
  EXPECT_EQ(fs.sets.at("deny-default").members,
            (V{"deny-webview-data-linux", "deny-webview-data-windows"}));
  EXPECT_EQ(fs.default_set->members,
            (V{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
}

TEST(Catalogue, CoreGroupsTheNineAreaDefaults) {
  const Manifest& core = builtin_catalogue().at("core");
  // Each area's default is named with its full prefix, which the resolver's set expansion looks up
  // in the catalogue before expanding that area's default set.
  EXPECT_EQ(core.default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(builtin_catalogue().at("clipboard-manager").default_set->members.empty());
}

}  // namespace
}  // namespace tl::acl
