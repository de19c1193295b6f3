#pragma once
// The parts of the descriptor walk that each system does its own way.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "tl/disk/beneath.hpp"

namespace tl::disk::detail {

// Opens a trusted folder as it is named, links followed.
Folder open_trusted(const std::filesystem::path& path, std::error_code& ec);

// Makes the trusted folder `path` and those missing above it, links on the way followed.
void make_trusted(const std::filesystem::path& path, unsigned permissions, std::error_code& ec);

// Opens the folder that `names` (plain names, at least one) reach below `folder`, following no
// link: the system's one-step lookup where it has one and `walk` allows it, else one name at a
// time.
Folder open_below(const Folder& folder, std::span<const std::string> names, Walk walk,
                  std::error_code& ec);

// The system's half of the operations of folder.hpp, for names already checked: a plain name or
// "." (the folder itself) where the public function allows it.
File open_in_impl(const Folder& folder, const std::string& name, const OpenMode& mode,
                  std::error_code& ec);
Folder open_folder_in_impl(const Folder& folder, const std::string& name, std::error_code& ec);
std::optional<EntryKind> kind_in_impl(const Folder& folder, const std::string& name,
                                      std::error_code& ec);
std::optional<unsigned> permissions_in_impl(const Folder& folder, const std::string& name,
                                            std::error_code& ec);
void make_folder_in_impl(const Folder& folder, const std::string& name, unsigned permissions,
                         std::error_code& ec);
enum class Rename { Replace, NoReplace, Exchange };
void rename_in_impl(const Folder& folder, const std::string& from, const std::string& to,
                    Rename how, std::error_code& ec);
void remove_in_impl(const Folder& folder, const std::string& name, bool folder_itself,
                    std::error_code& ec);

// One name at a time, each opened relative to the one before.
Folder walk_names(const Folder& folder, std::span<const std::string> names, std::error_code& ec);

}  // namespace tl::disk::detail
