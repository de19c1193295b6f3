#pragma once
#include <string_view>

namespace tl::desktop {

// Start-up failures end the process: one line on standard error, exit code 101, no window.
inline constexpr int kFatalExitCode = 101;
[[noreturn]] void fatal(std::string_view message);

}  // namespace tl::desktop
