#pragma once
#include "command_table/command_table.hpp"

namespace tl::desktop {

// set_menu_mode, sync_menu_check_state and sync_menu_shortcuts: the page switches the menu's form
// and keeps its check marks and shortcut texts in step. All synchronous (main thread).
void add_menu_commands(CommandTable& table);

}  // namespace tl::desktop
