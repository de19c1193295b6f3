#pragma once
#include "command_table/command_table.hpp"

namespace tl::desktop {

// cli_status (sync) and cli_install (async; the registration runs on the blocking pool). Neither
// reads arguments; both answer a CliStatus.
void add_cli_commands(CommandTable& table);

}  // namespace tl::desktop
