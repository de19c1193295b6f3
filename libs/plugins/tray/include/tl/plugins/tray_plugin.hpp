#pragma once
// The core tray area: granted, but this build makes no tray from the page, so every command
// answers "tray commands are not supported in this build".
#include <memory>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_tray_plugin();

}  // namespace tl::plugins
