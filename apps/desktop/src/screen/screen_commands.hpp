#pragma once
#include "command_table/command_table.hpp"

namespace tl::desktop {

// detect_screen_ppi (asynchronous): the density of the calling window's screen.
void add_screen_commands(CommandTable& table);

}  // namespace tl::desktop
