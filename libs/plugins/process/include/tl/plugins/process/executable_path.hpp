#pragma once
// The program a restart starts.
#include <filesystem>

namespace tl::plugins::process {

// The running program's path, taken once at start: after an update swapped the program folder
// this names the new program (the running one's own link points at the replaced file). Any
// thread; empty when the system does not say.
const std::filesystem::path& executable_path();

}  // namespace tl::plugins::process
