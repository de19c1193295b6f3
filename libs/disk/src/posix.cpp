#include "tl/disk/posix.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry_kind_posix.hpp"
#include "folder_flags.hpp"

namespace tl::disk {

using detail::kind_of;

namespace {

Status status_from(const struct stat& st) {
  return {kind_of(st.st_mode),
          static_cast<unsigned>(st.st_uid),
          static_cast<unsigned>(st.st_mode & 07777),
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_nlink),
          static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

Status status_of(const File& file, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    ec = last_error();
    return {};
  }
  return status_from(st);
}

std::optional<Status> status_in(const Folder& folder, const std::string& name,
                                std::error_code& ec) {
  ec.clear();
  if (name != "." && !plain_name(name)) {
    ec = Refusal::outside;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstatat(folder.file().native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) ec = last_error();
    return std::nullopt;
  }
  return status_from(st);
}

void sync_file_system(const Folder& folder, std::error_code& ec) {
  ec.clear();
#ifdef __linux__
  File f(detail::open_for_reading(folder.file().native()));
  if (!f.valid() || ::syncfs(f.native()) != 0) ec = last_error();
#else
  (void)folder;
  ::sync();  // no call for one file system: all of them
#endif
}

void set_permissions(const File& file, unsigned permissions, std::error_code& ec) {
  ec.clear();
  if (::fchmod(file.native(), static_cast<mode_t>(permissions & 07777)) != 0) ec = last_error();
}

void set_permissions(const Folder& folder, unsigned permissions, std::error_code& ec) {
  ec.clear();
  File f(detail::open_for_reading(folder.file().native()));
  if (!f.valid()) {
    ec = last_error();
    return;
  }
  set_permissions(f, permissions, ec);
}

void set_permissions_in(const Folder& folder, const std::string& name, unsigned permissions,
                        std::error_code& ec) {
  ec.clear();
  if (!plain_name(name)) {
    ec = Refusal::outside;
    return;
  }
  const int at = folder.file().native();
  const auto bits = static_cast<mode_t>(permissions & 07777);
  if (::fchmodat(at, name.c_str(), bits, AT_SYMLINK_NOFOLLOW) == 0) return;
  // Linux changes no link's bits: a link answers "not supported", and so does any entry where the
  // C library goes through /proc and it is not mounted. Then the entry is looked at first, which
  // still refuses a link planted before the call.
  if (errno != EOPNOTSUPP && errno != ENOTSUP) {
    ec = last_error();
    return;
  }
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ec = last_error();
  } else if (S_ISLNK(st.st_mode)) {
    ec = Refusal::symbolic_link;
  } else if (::fchmodat(at, name.c_str(), bits, 0) != 0) {
    ec = last_error();
  }
}

void make_link_in(const Folder& folder, const std::string& name, const std::string& target,
                  std::error_code& ec) {
  ec.clear();
  if (!plain_name(name)) {
    ec = Refusal::outside;
    return;
  }
  if (::symlinkat(target.c_str(), folder.file().native(), name.c_str()) != 0) ec = last_error();
}

}  // namespace tl::disk
