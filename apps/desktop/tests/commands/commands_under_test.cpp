// The program's own commands, for the tests of them.
#include "commands/autosave.hpp"
#include "commands/fonts.hpp"
#include "commands/open_by_path.hpp"
#include "commands/self_update.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table = table_of({add_autosave_commands, add_font_commands,
                                              add_open_by_path_commands, add_self_update_commands});
  return table;
}

}  // namespace tl::desktop::testing
