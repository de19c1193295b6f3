#pragma once
// The access check of every call from a page, over the tables in force.
#include <mutex>
#include <string>
#include <string_view>

#include "tl/acl/catalogue.hpp"
#include "tl/acl/resolve.hpp"
#include "tl/acl/tables.hpp"
#include "tl/fw/access.hpp"

namespace tl::acl {

class AclGate final : public fw::AccessGate {
 public:
  // `catalogue` must outlive the gate (the built-in one lives as long as the process).
  AclGate(const Catalogue& catalogue, Tables initial,
          std::string platform = std::string(current_platform()));

  // "plugin:area|command": refused when a denied entry exists for the key, or when no allowed
  // entry applies to the caller's origin and labels. An allowed call carries the scopes of its
  // entries and the plugin-wide scope of its manifest. Any thread.
  fw::Result<fw::Grant> check_plugin_command(std::string_view command,
                                             const fw::Caller& caller) const override;
  // The program's own commands are not in the tables; only the application's own content may
  // call them, never a remote page shown in a window. Any thread.
  fw::Result<void> check_own_command(std::string_view command,
                                     const fw::Caller& caller) const override;
  // Parses, resolves and merges a capability while holding the tables' lock, so no call is checked
  // against a half-merged table. Any thread.
  fw::Result<void> add_capability(std::string_view capability_json) override;

  // A copy of the tables in force, for inspection.
  Tables tables() const;

 private:
  const Catalogue& catalogue_;
  std::string platform_;
  mutable std::mutex mutex_;
  Tables tables_;
};

}  // namespace tl::acl
