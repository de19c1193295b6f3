#pragma once
#include "tl/fw/result.hpp"

namespace tl::fw::qt {

// The width in millimetres that the system reports for the whole screen (on a system with several
// displays, for all of them together, not for the window's monitor). Zero or less when the system
// does not know. Fails with "Failed to get device context" when there is no screen to ask. Any
// thread; it opens and releases its own connection to the display.
Result<int> whole_screen_width_mm();

}  // namespace tl::fw::qt
