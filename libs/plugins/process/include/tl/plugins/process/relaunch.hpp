#pragma once
// Starting the program again, once its event loop has ended.
#include <filesystem>

namespace tl::plugins::process {

// Replaces this process with a fresh start of `executable` with `argv` (Windows: starts it with
// this process's command line and ends this one). Returns only on failure.
void relaunch(const std::filesystem::path& executable, char** argv);

}  // namespace tl::plugins::process
