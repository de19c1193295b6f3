#pragma once
// The core app area: what the application is (see README.md).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tl/fw/plugin.hpp"

namespace tl::plugins {

// The version of this framework layer, answered by "framework_version".
inline constexpr const char* kFrameworkVersion = "1.0.0";

// How this copy was installed, from where its executable lies: "appimage" when started from an
// AppImage (`appimage_env` set), "deb" below /usr, none from a build folder or anywhere else.
std::optional<std::string> bundle_type_of(const std::optional<std::filesystem::path>& exe_dir,
                                          const char* appimage_env);

std::unique_ptr<fw::Plugin> make_app_plugin();

}  // namespace tl::plugins
