// Start-up's tests call every command of the program.
#include "startup/command_list.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop::testing {

const CommandTable& commands_under_test() { return command_table(); }

}  // namespace tl::desktop::testing
