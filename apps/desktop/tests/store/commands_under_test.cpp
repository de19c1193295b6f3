// The store and file commands, through which the store tests reach the stores.
#include "commands/autosave.hpp"
#include "commands/fonts.hpp"
#include "commands/open_by_path.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() {
  static const CommandTable table =
      table_of({add_autosave_commands, add_font_commands, add_open_by_path_commands});
  return table;
}

}  // namespace tl::desktop::testing
