#pragma once
#include "tl/fw/app.hpp"

namespace tl::desktop {

// The set-up step: runs once on the main thread after the window "main" exists. Never fails.
fw::Result<void> setup(fw::App& app);

}  // namespace tl::desktop
