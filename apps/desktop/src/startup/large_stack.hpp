#pragma once
#include <functional>

#include "tl/fw/context.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// Runs `make` on a thread with an 8 MiB stack and waits for it; any failure is fatal.
fw::Context context_on_large_stack(std::function<fw::Result<fw::Context>()> make);

}  // namespace tl::desktop
