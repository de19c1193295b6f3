/*
 * A fallback access gate: a local page may call the app's own commands and, of the plugin
 * commands, only event listen and unlisten; calls from another origin, any other plugin command
 * and any capability are refused.
 */
#include "tl/fw/access.hpp"

namespace tl::fw {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<Grant> EventsOnlyGate::check_plugin_command(std::string_view command,
                                                   const Caller& caller) const {
  if (caller.origin == Origin::Local &&
      (command == "plugin:event|listen" || command == "plugin:event|unlisten")) {
    return Grant{};
  }
  return error(not_allowed_text(command));
}

Result<void> EventsOnlyGate::check_own_command(std::string_view command,
                                               const Caller& caller) const {
  if (caller.origin == Origin::Local) return {};
  return error(not_allowed_text(command));
}

// This gate has no tables to extend, so this always fails.
Result<void> EventsOnlyGate::add_capability(std::string_view) {
  return error("access tables are not configured");
}

}  // namespace tl::fw
