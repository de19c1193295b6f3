#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tl::desktop {

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A folder as text for comparing and reporting; what cannot be represented becomes U+FFFD.
std::string folder_text(const std::filesystem::path& folder);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

}  // namespace tl::desktop
