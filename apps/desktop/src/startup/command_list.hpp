#pragma once
// The one list that names every command of the program; it sits above all components that add
// commands, so none of them includes it.
#include "command_table/command_table.hpp"

namespace tl::desktop {

// Every command of the program.
const CommandTable& command_table();

// The framework's command handler over every command of the program.
bool invoke_handler(fw::Invocation& inv);

}  // namespace tl::desktop
