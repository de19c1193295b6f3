#pragma once
#include <functional>
#include <string_view>

#include "tl/fw/context.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// Start-up failures end the process: one line on standard error, exit code 101, no window.
inline constexpr int kFatalExitCode = 101;
[[noreturn]] void fatal(std::string_view message);

// Runs `make` on a thread with an 8 MiB stack and waits for it; any failure is fatal.
fw::Context context_on_large_stack(std::function<fw::Result<fw::Context>()> make);

}  // namespace tl::desktop
