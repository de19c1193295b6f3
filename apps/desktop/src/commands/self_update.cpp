/*
 * Registers one synchronous command that always answers the JSON value true.
 */
#include "commands/self_update.hpp"

namespace tl::desktop {

void add_self_update_commands(CommandTable& table) {
  table.add({"self_update_supported", CommandKind::Sync,
             [](CommandCall& call) { call.ok_json("true"); }});
}

}  // namespace tl::desktop
