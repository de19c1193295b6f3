#pragma once
// Runs a program to its end with empty standard input, capturing its output. Blocks: call it on
// the blocking pool or a thread of its own, never on the main thread or a runtime worker.
#include <string>
#include <utility>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::desktop {

struct ProcessOutput {
  int exit_code = -1;    // -1 when the process did not exit normally
  std::string out, err;  // raw bytes
};

// `program` with `args`, in this process's environment plus `extra_env` (replacing variables of
// the same name). On Windows without a console window. Fails with the system's error text when
// the process cannot be started.
fw::Result<ProcessOutput> run_captured(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env);

}  // namespace tl::desktop
