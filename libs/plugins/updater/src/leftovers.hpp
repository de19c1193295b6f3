#pragma once
// What an install keeps or leaves beside the program folder NAME, and how it goes again: the
// previous copy ".NAME.previous", the unpack folder ".NAME.update-XXXXXX", the install's record
// ".NAME.install", and a copy that holds a file of the user's, set aside as ".NAME.kept-XXXXXX".
// Linux only.
#ifndef _WIN32
#include <filesystem>
#include <mutex>
#include <string>

#include "tl/disk/folder.hpp"
#include "tl/plugins/updater/install.hpp"

namespace tl::plugins::updater {

struct BesideNames {
  std::string folder, previous, record, staging_prefix;
  explicit BesideNames(const std::filesystem::path& program_folder);
  std::string kept_prefix() const { return "." + folder + ".kept-"; }
};

// One install or clean-up at a time in this process.
std::mutex& install_mutex();

// The same across processes (a second instance that the single-instance guard did not stop, such
// as one of another session): a lock on the folder beside the program folder, held until `parent`
// is closed. Without `wait`, false when another process holds it. A file system without such locks
// is not waited for.
bool lock_beside(const disk::Folder& parent, bool wait);

// The folder `name` in `parent`, not a link; {} for anything else.
FileId folder_id(const disk::Folder& parent, const std::string& name);
// The same, only for a folder of this user's own: one the updater may have made.
FileId own_folder(const disk::Folder& parent, const std::string& name);

// Moves `name` out of the way under a name of its own beside the program folder. Answers whether
// it was moved.
bool set_aside(const disk::Folder& parent, const std::string& name, const BesideNames& names);

// Removes a copy by its own list (the folders left empty too); a copy that holds more, such as a
// file of the user's, is set aside with what remains. Answers whether `name` is free now.
bool remove_or_set_aside(const disk::Folder& parent, const std::string& name,
                         const BesideNames& names);

// Finishes or undoes what an interrupted install left, by its record; then removes unpack folders
// no record names (their listed files and the folders left empty).
void finish_interrupted(const disk::Folder& parent, const BesideNames& names);

}  // namespace tl::plugins::updater
#endif
