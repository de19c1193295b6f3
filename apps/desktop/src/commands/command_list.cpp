// Where each part of the shell adds its commands to the one table.
#include "commands/command_table.hpp"
#include "commands/self_update.hpp"
#include "mcp_pipe/mcp_commands.hpp"

namespace tl::desktop {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_self_update_commands(t);
    add_mcp_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tl::desktop
