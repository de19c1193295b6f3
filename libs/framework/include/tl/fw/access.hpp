#pragma once
// The one check point for "plugin:…|…" calls (and the page's own commands from remote pages).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/fw/caller.hpp"
#include "tl/fw/result.hpp"

namespace tl::fw {

// What an allowed call carries to its plugin: the scopes that bound it.
struct Grant {
  std::vector<nlohmann::json> command_allow, command_deny;
  std::vector<nlohmann::json> plugin_allow, plugin_deny;
};

std::string not_allowed_text(std::string_view command);  // "Command {name} not allowed by ACL"

class AccessGate {
 public:
  virtual ~AccessGate() = default;
  // Checks a framework or plugin command ("plugin:area|cmd"). Any thread.
  virtual Result<Grant> check_plugin_command(std::string_view command,
                                             const Caller& caller) const = 0;
  // Checks one of the program's own commands. Any thread.
  virtual Result<void> check_own_command(std::string_view command, const Caller& caller) const = 0;
  // Resolves a capability text and merges it into the tables in force.
  virtual Result<void> add_capability(std::string_view capability_json) = 0;
};

// Until access tables are configured: only the event area's listen and unlisten, only for the
// application's own content; the program's own commands are open to own content only.
class EventsOnlyGate final : public AccessGate {
 public:
  Result<Grant> check_plugin_command(std::string_view command, const Caller& caller) const override;
  Result<void> check_own_command(std::string_view command, const Caller& caller) const override;
  Result<void> add_capability(std::string_view capability_json) override;
};

}  // namespace tl::fw
