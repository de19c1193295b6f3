#pragma once
// A capability: the record in which a grant is written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/fw/result.hpp"

namespace tl::acl {

// A permission named by a capability, possibly bringing scope entries of its own.
struct PermissionEntry {
  std::string identifier;
  std::optional<std::vector<nlohmann::json>> allow, deny;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;   // window-label patterns
  std::vector<std::string> webviews;  // web-view-label patterns
  bool local = true;                  // applies to the application's own content
  std::optional<std::vector<std::string>>
      remote_urls;  // applies to remote pages at these addresses
  std::vector<PermissionEntry> permissions;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

// Reads a capability from its JSON text. Errors begin "invalid capability: ". Every permission
// identifier is checked against the identifier form rules.
fw::Result<Capability> parse_capability(std::string_view json_text);
fw::Result<Capability> capability_from_json(const nlohmann::json& j);

}  // namespace tl::acl
