#pragma once
// The core menu area: granted, but this build makes no menu from the page, so every command
// answers "menu commands are not supported in this build".
#include <memory>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_menu_plugin();

}  // namespace tl::plugins
