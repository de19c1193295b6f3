#pragma once
// Texts the command-line registration compares and reports.
#include <filesystem>
#include <string>
#include <string_view>

namespace tl::desktop {

// A folder as text for comparing and reporting; what cannot be represented becomes U+FFFD.
std::string folder_text(const std::filesystem::path& folder);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

}  // namespace tl::desktop
