#pragma once
// Reaching a place below a trusted folder in one step with opening it, so that nothing can swap a
// link into the path between a check of the name and its use. Blocking: call from a pool thread.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tl/disk/folder.hpp"

namespace tl::disk {

// `folder` is trusted as it is named (the links on its way are followed: it is the user's own);
// each of `names` must be a plain entry of the one before, never a link.
struct Place {
  std::filesystem::path folder;
  std::vector<std::string> names;  // empty: the folder itself
};

enum class Walk {
  Auto,        // the system's own lookup beneath a folder where it has one (Linux: openat2)
  Components,  // one name at a time, as where the system has none; for tests
};

// The open folder that holds the place's last name, and that name ("." for the place's folder
// itself). Fails with Refusal::outside for a name that is not plain, Refusal::symbolic_link for a
// link on the way, or the system's error.
struct Parent {
  Folder folder;
  std::string name;
};
Parent open_parent(const Place& place, std::error_code& ec, Walk walk = Walk::Auto);

// Opens each name as a folder, making every missing one, the place's folder and the folders above
// it included (those are trusted). An existing folder is fine; a link or a file on the way fails.
// Made folders get `permissions` less the umask on POSIX systems.
Folder make_folders(const Place& place, std::error_code& ec, unsigned permissions = 0777);

}  // namespace tl::disk
