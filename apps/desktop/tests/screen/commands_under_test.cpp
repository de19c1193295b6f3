// The screen's commands, for its tests.
#include "screen/screen_commands.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table = table_of({add_screen_commands});
  return table;
}

}  // namespace tl::desktop::testing
