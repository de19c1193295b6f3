/*
 * Decides whether a caller may run a command, using tables built from capabilities and guarded by
 * one mutex. A plugin command must be listed as allowed, not denied, and have an entry whose
 * target matches the caller. The scopes of the matching entries are collected into the grant, plus
 * the manifest-wide scope for "plugin:" commands. add_capability parses and resolves a capability,
 * then merges it in under the lock.
 */
#include "tl/acl/gate.hpp"

#include <algorithm>

#include "tl/acl/resolve.hpp"

namespace tl::acl {
namespace {

// The manifest key whose plugin-wide scope goes with "plugin:{area}|…".
std::string manifest_key_of(std::string_view area) {
  // "window" gives "core:window", while "fs" is not a core area and stays "fs".
  std::string core = "core:" + std::string(area);
  const auto& areas = core_areas();
  if (std::find(areas.begin(), areas.end(), core) != areas.end()) return core;
  return std::string(area);
}

void append(std::vector<nlohmann::json>& to, const std::vector<nlohmann::json>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

AclGate::AclGate(const Catalogue& catalogue, Tables initial, std::string platform)
    : catalogue_(catalogue), platform_(std::move(platform)), tables_(std::move(initial)) {}

fw::Result<fw::Grant> AclGate::check_plugin_command(std::string_view command,
                                                    const fw::Caller& caller) const {
  std::lock_guard lock(mutex_);
  if (tables_.denied.find(command) != tables_.denied.end())
    return fw::error(fw::not_allowed_text(command));
  auto it = tables_.allowed.find(command);
  if (it == tables_.allowed.end()) return fw::error(fw::not_allowed_text(command));
  fw::Grant grant;
  bool any = false;
  // Only entries whose target matches the caller's origin and labels count. An entry without a
  // scope still grants the command.
  for (const auto& e : it->second) {
    if (!e.target->origin_matches(caller) || !e.target->labels_match(caller)) continue;
    any = true;
    if (!e.scope) continue;
    if (auto s = tables_.command_scopes.find(*e.scope); s != tables_.command_scopes.end()) {
      append(grant.command_allow, s->second.allow);
      append(grant.command_deny, s->second.deny);
    }
  }
  if (!any) return fw::error(fw::not_allowed_text(command));
  constexpr std::string_view kPrefix = "plugin:";
  if (command.substr(0, kPrefix.size()) != kPrefix) return grant;
  // "plugin:fs|read_file" gives area "fs". Without "|", find returns npos and substr takes the
  // whole remainder.
  auto area = command.substr(kPrefix.size(), command.find('|') - kPrefix.size());
  if (auto w = tables_.plugin_scopes.find(manifest_key_of(area));
      w != tables_.plugin_scopes.end()) {
    grant.plugin_allow = w->second.allow;
    grant.plugin_deny = w->second.deny;
  }
  return grant;
}

fw::Result<void> AclGate::check_own_command(std::string_view command,
                                            const fw::Caller& caller) const {
  // Own commands are open only to local callers, whatever the tables hold.
  if (caller.origin == fw::Origin::Local) return {};
  return fw::error(fw::not_allowed_text(command));
}

fw::Result<void> AclGate::add_capability(std::string_view capability_json) {
  auto cap = parse_capability(capability_json);
  if (!cap) return std::move(cap).take_error();
  std::lock_guard lock(mutex_);
  // A failed parse or resolve returns before the merge, so the tables stay as they were.
  auto resolved = resolve(catalogue_, {std::move(cap).value()}, platform_);
  if (!resolved) return std::move(resolved).take_error();
  tables_.merge(std::move(resolved).value());
  return {};
}

Tables AclGate::tables() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller holds a snapshot.
  return tables_;
}

}  // namespace tl::acl
