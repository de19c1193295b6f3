#pragma once
// The base directories a page names ("appLocalData", "document", "temp", …) and their folders,
// taken from the access layer's base-directory variables so that a name and its scope variable
// always mean the same folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "tl/fw/paths.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins {

// The scope variable of a base-directory name ("appLocalData" -> "$APPLOCALDATA"), or none.
std::optional<std::string_view> base_directory_variable(std::string_view name);

// The folder of a base-directory name. Fails with "unknown base directory: {name}" or
// "folder not available: {name}" (no home folder, no runtime folder on this system…).
fw::Result<std::filesystem::path> base_directory(const fw::Paths& paths, std::string_view name);

}  // namespace tl::plugins
