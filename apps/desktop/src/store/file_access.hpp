#pragma once
// Whole-file reads and writes, and the few file operations the stores need, with the system's own
// error texts (the callers add the prefix that names the failed step). A path holding a NUL
// character fails every one of them with fw::kPathHoldsNulText before the system sees it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tl/fw/path_nul.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// Whether a link is followed when the file is opened.
enum class Links { Follow, Refuse };

// Reads the whole file; no size limit. With Links::Refuse a link in the last component fails the
// read (a planted link must not lead a store's read out of its folder). Any thread.
fw::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                      Links links);

inline constexpr std::string_view kNotRegularText = "not a regular file";

// Outcome of read_regular_file.
struct RegularRead {
  enum class Failure { None, NotRegular, System };
  Failure failure = Failure::None;
  std::string error;  // the system's text for Failure::System
  std::vector<std::uint8_t> bytes;
};

// Reads the whole file after opening it without waiting (a named pipe or a device would hold the
// thread or never end) and checking that it is a regular file; links are followed. A folder fails
// with the system's "is a directory", as a read of it would.
RegularRead read_regular_file(const std::filesystem::path& path);

// Creates `path` as a new file, never through a link and never over an existing entry, and writes
// all of `bytes`; a failed write removes the file it created. No flush to disk.
fw::Result<void> create_new_file(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes);

// Removes a file (never a folder).
fw::Result<void> remove_file(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file of that name (a link there is replaced, not followed).
fw::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the entry's metadata can be read (links followed).
bool metadata_readable(const std::filesystem::path& path);

// True when the path is a file once links are followed (not a folder, not missing).
bool is_file(const std::filesystem::path& path);

// True when the entry itself, not what a link names, is a regular file.
bool is_plain_file(const std::filesystem::path& path);

}  // namespace tl::desktop
