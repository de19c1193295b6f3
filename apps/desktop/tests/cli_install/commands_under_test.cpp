// The command-line tool's commands, for its tests.
#include "cli_install/cli_commands.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table = table_of({add_cli_commands});
  return table;
}

}  // namespace tl::desktop::testing
