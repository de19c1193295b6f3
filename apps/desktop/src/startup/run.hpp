#pragma once

namespace tl::desktop {

// Keeps the process arguments for the windowing toolkit. Called by main before run.
void set_process_args(int argc, char** argv);

// Assembles the application and runs its event loop; never returns. Every start-up failure ends
// the process with exit code 101.
[[noreturn]] void run();

}  // namespace tl::desktop
