#pragma once
#include "command_table/command_table.hpp"

namespace tl::desktop {

// mcp_pipe_start (async), mcp_pipe_stop, mcp_pipe_port, mcp_respond (sync).
void add_mcp_commands(CommandTable& table);

}  // namespace tl::desktop
