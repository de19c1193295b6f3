#pragma once
// Start-up timing for looking into slow starts. With TL_STARTUP_TRACE set (to anything but empty
// or "0"), each step is written to standard error as it is reached:
//   [startup] <wall clock, ms since the epoch> +<ms since the first step> cpu <ms> <step>
// The wall clock lets a harness that spawned the process line the steps up with its own clock; cpu
// is the time the calling thread has run so far, which a busy machine hardly changes.
// Off (the default), a step costs one test of a flag read once. Any thread.
#include <string_view>

namespace tl::fw {

bool startup_trace_on();
void trace_startup(std::string_view step);

}  // namespace tl::fw
