#pragma once
#include "tl/fw/utf8.hpp"
// Paths as the page sees them: UTF-8 text in, UTF-8 text out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tl::desktop {

// The path named by UTF-8 text (on Windows converted to the native wide form).
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text, or none when it has no Unicode form.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

// The path as UTF-8 text; whatever has no Unicode form becomes U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace tl::desktop
