#pragma once
#include "command_table/command_table.hpp"

namespace tl::desktop {

// self_update_supported: answers true, whatever the arguments.
void add_self_update_commands(CommandTable& table);

}  // namespace tl::desktop
