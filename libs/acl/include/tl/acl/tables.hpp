#pragma once
// The resolved access tables: what a check looks up.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/acl/glob.hpp"
#include "tl/acl/url_scope.hpp"
#include "tl/fw/caller.hpp"

namespace tl::acl {

// Whom the entries of one capability apply to; shared by all of that capability's entries.
struct Target {
  std::vector<Glob> windows, webviews;
  // The application's own content, or remote pages at `remote_urls`; a capability with `remote`
  // applies to remote pages only, one with `local: false` and no `remote` to nothing.
  bool own_content = true;
  bool remote = false;
  std::vector<UrlPattern> remote_urls;

  bool origin_matches(const fw::Caller& caller) const;
  bool labels_match(const fw::Caller& caller) const;
};

struct Entry {
  std::optional<std::uint32_t> scope;
  std::shared_ptr<const Target> target;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow, deny;
};

using EntryTable = std::map<std::string, std::vector<Entry>, std::less<>>;

struct Tables {
  EntryTable allowed, denied;
  std::map<std::uint32_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> plugin_scopes;  // by manifest key

  std::size_t allowed_entry_count() const;
  // Appends `more`: its scope numbers move past the highest one held; nothing is removed.
  void merge(Tables more);
};

}  // namespace tl::acl
