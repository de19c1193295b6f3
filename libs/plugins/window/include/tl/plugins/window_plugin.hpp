#pragma once
// The core window area: queries of the calling window (or the window `label` names), its title,
// background colour and maximized state (see README.md).
#include <memory>

#include <nlohmann/json.hpp>

#include "tl/fw/desktop.hpp"
#include "tl/fw/plugin.hpp"

namespace tl::plugins {

nlohmann::json monitor_json(const fw::MonitorInfo& m);

std::unique_ptr<fw::Plugin> make_window_plugin();

}  // namespace tl::plugins
