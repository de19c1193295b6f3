#pragma once
// Whole-file reads and writes, and the few file operations the stores need, with the system's own
// error texts (the callers add the prefix that names the failed step).
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::desktop {

// Reads the whole file. Follows links; no size limit. Any thread.
fw::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Creates the file, or truncates an existing one, and writes all of `bytes`. No flush to disk.
fw::Result<void> write_whole_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

// Removes a file (never a folder).
fw::Result<void> remove_file(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file of that name.
fw::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the entry's metadata can be read (links followed).
bool metadata_readable(const std::filesystem::path& path);

// True when the path is a file once links are followed (not a folder, not missing).
bool is_file(const std::filesystem::path& path);

}  // namespace tl::desktop
