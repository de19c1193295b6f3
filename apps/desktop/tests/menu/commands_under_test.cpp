// The menu's commands, for its tests.
#include "menu/menu_commands.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table = table_of({add_menu_commands});
  return table;
}

}  // namespace tl::desktop::testing
