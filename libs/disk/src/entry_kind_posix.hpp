#pragma once
// What a POSIX mode says an entry is.
#include <sys/stat.h>

#include "tl/disk/folder.hpp"

namespace tl::disk::detail {

inline EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace tl::disk::detail
