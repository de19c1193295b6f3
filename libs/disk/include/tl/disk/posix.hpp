#pragma once
// What only POSIX systems have: owners and permission bits, read from and set on what is open or
// on one plain entry of an open folder, and symbolic links made on purpose. Blocking.
#ifndef _WIN32
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "tl/disk/folder.hpp"

namespace tl::disk {

// What an open file or folder is, read from it, not from a name a swap could change.
struct Status {
  EntryKind kind = EntryKind::Other;
  unsigned owner = 0;        // the user id
  unsigned permissions = 0;  // the mode's bits 07777: set-id and sticky bits too
  std::uint64_t device = 0, inode = 0, links = 0, size = 0;
};
Status status_of(const File& file, std::error_code& ec);
// The same for the entry `name` ("." for the folder) itself, a link as a link; none when there is
// no such entry.
std::optional<Status> status_in(const Folder& folder, const std::string& name, std::error_code& ec);

// Writes out everything waiting for the file system that holds `folder`, for what cannot be
// opened to be written out alone (a file its owner may not read).
void sync_file_system(const Folder& folder, std::error_code& ec);

// Sets the permission bits (07777) exactly, the umask aside.
void set_permissions(const File& file, unsigned permissions, std::error_code& ec);
void set_permissions(const Folder& folder, unsigned permissions, std::error_code& ec);
// The same for the entry `name` itself, a socket for one; a link is refused.
void set_permissions_in(const Folder& folder, const std::string& name, unsigned permissions,
                        std::error_code& ec);

// Makes the symbolic link `name` that holds `target`; `target` is not looked at. An entry of that
// name fails with "file exists".
void make_link_in(const Folder& folder, const std::string& name, const std::string& target,
                  std::error_code& ec);

}  // namespace tl::disk
#endif
