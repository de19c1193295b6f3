#pragma once
// Unpacking the update archive (.tar.gz) with libarchive, from an open descriptor, entry by entry,
// into an empty folder of this process's own. Linux only.
//
// The archive's one top folder is the program folder: its contents land in the target folder.
// Only regular files, folders and symbolic links with a relative target that stays inside the
// program folder (its ".." segments before any name, so that no other link leads it out) are
// accepted; device nodes, named pipes, sockets, hard links, set-uid or set-gid
// members, world-writable modes, names leaving the folder and members written through a link
// refuse the whole archive. Owners are never taken from the archive: everything belongs to this
// process's user; modes are the archive's (without the sticky bit) whatever the umask, except that
// a folder is always open to its owner, so that the updater can remove its files again.
#include "tl/fw/result.hpp"

#ifndef _WIN32
#include "tl/disk/folder.hpp"
#endif

namespace tl::plugins::updater {

#ifndef _WIN32
// Reads `archive_fd` from its start. Errors begin "the update could not be unpacked: ".
fw::Result<void> unpack_archive(int archive_fd, const disk::Folder& into);
#endif

}  // namespace tl::plugins::updater
