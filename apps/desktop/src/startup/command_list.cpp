// Where each part of the shell adds its commands to the one table.
#include "startup/command_list.hpp"
#include "cli_install/cli_commands.hpp"
#include "commands/autosave.hpp"
#include "commands/fonts.hpp"
#include "commands/open_by_path.hpp"
#include "commands/self_update.hpp"
#include "mcp_pipe/mcp_commands.hpp"
#include "menu/menu_commands.hpp"
#include "screen/screen_commands.hpp"

namespace tl::desktop {

// Built once, on the first call, by a function-local static whose initialisation C++ makes
// thread-safe; later calls return the same table.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_autosave_commands(t);
    add_font_commands(t);
    add_open_by_path_commands(t);
    add_screen_commands(t);
    add_menu_commands(t);
    add_cli_commands(t);
    add_self_update_commands(t);
    add_mcp_commands(t);
    return t;
  }();
  return table;
}

// Every invocation goes through dispatch against that one table, so the first invocation builds it
// if nothing asked earlier.
bool invoke_handler(fw::Invocation& inv) { return dispatch(command_table(), inv); }

}  // namespace tl::desktop
