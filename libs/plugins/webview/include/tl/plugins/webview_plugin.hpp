#pragma once
// The core webview area: the web views, their place in the window, and the developer tools of a
// development build (see README.md).
#include <memory>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_webview_plugin();

}  // namespace tl::plugins
