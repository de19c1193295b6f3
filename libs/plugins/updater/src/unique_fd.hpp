#pragma once
// An owned file descriptor, and a folder opened relative to another without following a link:
// the updater's file work goes from descriptor to descriptor, never by a name checked earlier.
// The descriptor is tl::disk's own, in the shape the install and the file list still read it in
// (its number as `fd`) until they work on tl::disk's folders themselves.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "tl/disk/file.hpp"

namespace tl::plugins::updater {

struct UniqueFd {
  explicit UniqueFd(int f = -1) : file(f), fd(f) {}
  UniqueFd(UniqueFd&& o) noexcept : file(std::move(o.file)), fd(std::exchange(o.fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    file = std::move(o.file);
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  disk::File file;  // owns the descriptor
  int fd;           // file.native()
};

// `name` below `at`, only when it is a folder and not a link.
inline UniqueFd open_folder_at(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

inline UniqueFd duplicate(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The folder that `parts` (names, or the elements of a relative path) lead to below `at`, each
// opened without following a link; -1 when one is missing or not a folder.
template <class Parts>
UniqueFd open_folder_below(int at, const Parts& parts) {
  UniqueFd dir = duplicate(at);
  for (const auto& part : parts) {
    if (dir.fd < 0) break;
    dir = open_folder_at(dir.fd, part.c_str());
  }
  return dir;
}

}  // namespace tl::plugins::updater
#endif
