#pragma once
// How a folder is opened for looking names up in it: for that alone where the system allows it
// (Linux's O_PATH needs no read right on the folder), and never inherited by a started program.
#include <fcntl.h>

namespace tl::disk::detail {

#ifdef O_PATH
inline constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// An entry that should be a folder, opened as whatever it is (with O_NOFOLLOW a link itself) so
// that its kind can be read off the descriptor.
inline constexpr int kEntryFlags = O_PATH | O_CLOEXEC;
#else
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Without O_PATH a link fails to open with O_NOFOLLOW (ELOOP).
inline constexpr int kEntryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder open for lookups only takes no listing, fsync or fchmod: it is opened again by ".",
// which names no other.
inline int open_for_reading(int folder_fd) {
  return ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace tl::disk::detail
