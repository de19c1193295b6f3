#pragma once
// What the window "main" may call of the framework and its plugins.
#include <memory>

#include "tl/acl/capability.hpp"
#include "tl/acl/gate.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// The main window's grant written as a capability: own content, window "main".
acl::Capability main_window_capability();

// The access gate holding the main window's grant resolved against the built-in catalogue.
// Fails only if the grant does not resolve (a build fault).
fw::Result<std::shared_ptr<acl::AclGate>> main_window_gate();

}  // namespace tl::desktop
