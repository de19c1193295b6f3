// The agent endpoint's commands, for its tests.
#include "mcp_pipe/mcp_commands.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table = table_of({add_mcp_commands});
  return table;
}

}  // namespace tl::desktop::testing
