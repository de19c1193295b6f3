#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry_kind_posix.hpp"
#include "folder_flags.hpp"
#include "system.hpp"
#include "tl/disk/folder.hpp"

namespace tl::disk {
namespace {

int fd_of(const Folder& folder) { return folder.file().native(); }
using detail::kind_of;

// What was opened without waiting must be a regular file (and for writing have this one name);
// then it is made blocking again for plain reads and writes.
std::error_code check_opened(const File& f, bool writes) {
  struct stat st {};
  if (::fstat(f.native(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return Refusal::not_regular;
  if (writes && st.st_nlink > 1) return Refusal::several_links;
  const int flags = ::fcntl(f.native(), F_GETFL);
  if (flags < 0 || ::fcntl(f.native(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return {};
}

// The entry `name` itself, not what a link names; none when it is missing.
std::optional<struct stat> stat_in(const Folder& folder, const std::string& name,
                                   std::error_code& ec) {
  struct stat st {};
  if (::fstatat(fd_of(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) ec = last_error();
    return std::nullopt;
  }
  return st;
}

// Opening a FIFO for writing without a reader, a socket or a device without its hardware:
// nothing a file would give.
std::error_code open_failure() {
  auto ec = last_error();
  if (ec == std::errc::no_such_device_or_address) return Refusal::not_regular;
  return ec;
}

}  // namespace

File detail::open_in_impl(const Folder& folder, const std::string& name, const OpenMode& mode,
                          std::error_code& ec) {
  const bool writes = mode.writes();
  // Without O_NONBLOCK opening a FIFO waits for its other end; for a regular file the flag
  // changes nothing. O_TRUNC waits for the checks: it would empty a file that is then refused.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  flags |= writes ? (mode.read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (mode.append) flags |= O_APPEND;
  if (mode.create == OpenMode::Create::IfMissing) flags |= O_CREAT;
  if (mode.create == OpenMode::Create::New) flags |= O_CREAT | O_EXCL;
  // Created with the bits asked for less the umask, so never more open than asked even briefly.
  const auto bits = static_cast<mode_t>(mode.permissions.value_or(0666) & 0777);
  File f(::openat(fd_of(folder), name.c_str(), flags, bits));
  if (!f.valid()) {
    ec = open_failure();
    // One name, not followed: a loop error can only mean that name is a link.
    if (ec == std::errc::too_many_symbolic_link_levels) ec = Refusal::symbolic_link;
    return {};
  }
  if ((ec = check_opened(f, writes))) return {};
  if (mode.create == OpenMode::Create::New && mode.permissions && ::fchmod(f.native(), bits) != 0) {
    ec = last_error();
    return {};
  }
  if (mode.truncate && writes && ::ftruncate(f.native(), 0) != 0) {
    ec = last_error();
    return {};
  }
  return f;
}

File open_regular(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  File f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!f.valid()) {
    ec = open_failure();
    return {};
  }
  if ((ec = check_opened(f, false))) return {};
  return f;
}

Folder detail::open_folder_in_impl(const Folder& folder, const std::string& name,
                                   std::error_code& ec) {
  // Opened as whatever the name is, a link included, so that what it is comes from the opened
  // entry itself and not from a second look that a swap could change.
  File f(::openat(fd_of(folder), name.c_str(), detail::kEntryFlags | O_NOFOLLOW));
  if (!f.valid()) {
    ec = last_error();
    if (ec == std::errc::too_many_symbolic_link_levels) ec = Refusal::symbolic_link;
    return {};
  }
  struct stat st {};
  if (::fstat(f.native(), &st) != 0) {
    ec = last_error();
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    ec = S_ISLNK(st.st_mode) ? std::error_code(Refusal::symbolic_link)
                             : std::make_error_code(std::errc::not_a_directory);
    return {};
  }
  return Folder(std::move(f));
}

std::vector<Entry> list(const Folder& folder, std::error_code& ec) {
  ec.clear();
  const int fd = detail::open_for_reading(fd_of(folder));
  if (fd < 0) {
    ec = last_error();
    return {};
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ec = last_error();
    ::close(fd);
    return {};
  }
  std::vector<Entry> out;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) ec = last_error();
      break;
    }
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    switch (d->d_type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say; the entry's own metadata does, without opening it.
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          kind = kind_of(st.st_mode);
        break;
      }
      default:
        break;
    }
    out.push_back({name, kind});
  }
  ::closedir(dir);
  if (ec) return {};
  return out;
}

void sync(const Folder& folder, std::error_code& ec) {
  ec.clear();
  File f(detail::open_for_reading(fd_of(folder)));
  if (!f.valid() || ::fsync(f.native()) != 0) ec = last_error();
}

std::optional<EntryKind> detail::kind_in_impl(const Folder& folder, const std::string& name,
                                              std::error_code& ec) {
  auto st = stat_in(folder, name, ec);
  if (!st) return std::nullopt;
  return kind_of(st->st_mode);
}

std::optional<unsigned> detail::permissions_in_impl(const Folder& folder, const std::string& name,
                                                    std::error_code& ec) {
  auto st = stat_in(folder, name, ec);
  if (!st) return std::nullopt;
  return static_cast<unsigned>(st->st_mode & 0777);
}

void detail::make_folder_in_impl(const Folder& folder, const std::string& name,
                                 unsigned permissions, std::error_code& ec) {
  if (::mkdirat(fd_of(folder), name.c_str(), static_cast<mode_t>(permissions & 0777)) != 0)
    ec = last_error();
}

void detail::rename_in_impl(const Folder& folder, const std::string& from, const std::string& to,
                            Rename how, std::error_code& ec) {
  int rc = -1;
  if (how == Rename::Replace) {
    rc = ::renameat(fd_of(folder), from.c_str(), fd_of(folder), to.c_str());
  } else {
#ifdef RENAME_EXCHANGE
    const unsigned flags = how == Rename::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    rc = ::renameat2(fd_of(folder), from.c_str(), fd_of(folder), to.c_str(), flags);
#else
    errno = EOPNOTSUPP;
#endif
  }
  if (rc != 0) ec = last_error();
}

void detail::remove_in_impl(const Folder& folder, const std::string& name, bool folder_itself,
                            std::error_code& ec) {
  if (::unlinkat(fd_of(folder), name.c_str(), folder_itself ? AT_REMOVEDIR : 0) != 0)
    ec = last_error();
}

}  // namespace tl::disk
