#pragma once
// The application's identity and window, fixed at build time (its version is among the build
// settings, from CMake's project version).
#include <string_view>

namespace tl::desktop::config {

inline constexpr std::string_view kProductName = "Tessaloume";
inline constexpr std::string_view kIdentifier = "com.tessaloume.app";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kDeepLinkScheme = "tessaloume";
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
inline constexpr std::string_view kPackageName = "tessaloume-desktop";

}  // namespace tl::desktop::config
