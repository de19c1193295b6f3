#pragma once
// The list of the files a program folder holds, "share/tessaloume/files.txt" inside it: one path
// per line, relative to the folder, written when the package is made (the list names itself too).
// The updater replaces a folder only when it holds exactly those files, and removes only files the
// list names, so a folder shared with other programs (~/.local) never loses anything.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tl/fw/result.hpp"

#ifndef _WIN32
#include "tl/disk/folder.hpp"
#endif

namespace tl::plugins::updater {

inline constexpr std::string_view kFileListPath = "share/tessaloume/files.txt";

using FileList = std::set<std::string, std::less<>>;

// Each line a relative path of plain names ("share/x.png"); an absolute path, "." or ".."
// segments, an empty segment or an empty list is an error.
fw::Result<FileList> parse_file_list(std::string_view text);

#ifndef _WIN32
// The list inside the open folder, read without following links. The error says
// whether it is missing or damaged.
fw::Result<FileList> read_file_list(const disk::Folder& folder);

// The first entry below the folder (a relative path) that is neither a file on the list nor a
// folder on the way to one; nothing when the folder holds only what the list names. Links are
// never followed.
fw::Result<std::optional<std::string>> first_unlisted(const disk::Folder& folder,
                                                      const FileList& list);

// Removes the files below `parent`/`name` that the list names, then every folder left empty,
// `name` itself last. Nothing the list does not name is touched. The list file goes last of the
// files, so that a removal stopped at any point can be done again with the same list. Answers
// whether `name` is gone.
bool remove_listed(const disk::Folder& parent, const std::string& name, const FileList& list);

// Removes `parent`/`name` with everything in it, links not followed: only for a folder this
// process made and filled itself. Answers whether it is gone.
bool remove_whole(const disk::Folder& parent, const std::string& name);

// Writes every file and folder below the open folder out to the disk, links not followed.
fw::Result<void> sync_folder(const disk::Folder& folder);
#endif

}  // namespace tl::plugins::updater
