/*
 * The tray area is served by the unsupported-area plugin.
 */
#include "tl/plugins/tray_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_tray_plugin() { return make_unsupported_area("tray"); }

}  // namespace tl::plugins
