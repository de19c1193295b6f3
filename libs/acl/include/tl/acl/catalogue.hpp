#pragma once
// The permission catalogue: one manifest per plugin and per core area, and "core", which only
// groups the core areas' defaults. Built once and only read afterwards, so it needs no lock.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tl::acl {

struct Permission {
  std::string identifier;                // the name, without the manifest's prefix
  std::vector<std::string> allow, deny;  // command names of the plugin or area
  std::optional<std::vector<nlohmann::json>> scope_allow, scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;  // in stored order
};

struct Manifest {
  std::string key;  // "fs", "core:window" or "core"
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

using Catalogue = std::map<std::string, Manifest, std::less<>>;

// The program's catalogue, built on first use. Any thread.
const Catalogue& builtin_catalogue();

// The nine core areas, in the order "core:default" names them.
const std::vector<std::string>& core_areas();

}  // namespace tl::acl
