/*
 * Builds the "menu" plugin through make_unsupported_area, with no commands of its own.
 */
#include "tl/plugins/menu_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_menu_plugin() { return make_unsupported_area("menu"); }

}  // namespace tl::plugins
