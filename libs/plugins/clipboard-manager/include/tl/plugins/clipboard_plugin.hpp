#pragma once
// The clipboard plugin "clipboard-manager": reading only. "read_image" answers an image resource
// of the calling document (read it with plugin:image|rgba and |size).
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_clipboard_plugin(std::shared_ptr<ResourceTable> resources);

}  // namespace tl::plugins
