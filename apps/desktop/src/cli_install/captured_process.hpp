#pragma once
// Runs a program to its end with empty standard input, capturing its output. Blocks: call it on
// the blocking pool or a thread of its own, never on the main thread or a runtime worker.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::desktop {

// Text in the system's own form: UTF-16 on Windows, so that nothing given to a program passes
// through a code page; bytes elsewhere.
using NativeText = std::filesystem::path::string_type;

struct ProcessOutput {
  int exit_code = -1;    // -1 when the process did not exit normally
  std::string out, err;  // raw bytes
};

// `program` with `args`, in this process's environment plus `extra_env` (replacing variables of
// the same name). On Windows without a console window. Fails with the system's error text when
// the process cannot be started.
fw::Result<ProcessOutput> run_captured(
    const NativeText& program, const std::vector<NativeText>& args,
    const std::vector<std::pair<NativeText, NativeText>>& extra_env);

}  // namespace tl::desktop
