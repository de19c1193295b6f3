#pragma once
// A core area that this build grants but does not carry.
#include <memory>
#include <string>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

// An area whose every command answers "{area} commands are not supported in this build".
std::unique_ptr<fw::Plugin> make_unsupported_area(std::string area);

}  // namespace tl::plugins
