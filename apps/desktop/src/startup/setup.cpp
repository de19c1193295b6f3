#include "startup/setup.hpp"

namespace tl::desktop {

fw::Result<void> setup(fw::App& app) { return {}; }

}  // namespace tl::desktop
