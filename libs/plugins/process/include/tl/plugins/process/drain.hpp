#pragma once
// Letting the runtime finish what is in flight before the process is replaced.
#include <chrono>

#include "tl/fw/runtime.hpp"

namespace tl::plugins::process {

// Waits until every job that was queued on the runtime's workers and blocking pool before the call
// has finished (so an autosave in flight is written), at most `limit`.
void drain(fw::Runtime& runtime, std::chrono::milliseconds limit);

}  // namespace tl::plugins::process
