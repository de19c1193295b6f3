#pragma once
// The core path area: base directories and the path rules (see README.md).
#include <memory>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_path_plugin();

}  // namespace tl::plugins
