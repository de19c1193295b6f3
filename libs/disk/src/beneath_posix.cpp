#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include "folder_flags.hpp"
#include "system.hpp"

namespace tl::disk::detail {
namespace {

#ifdef SYS_openat2
// Kernels before 5.6 lack openat2, and some sandboxes refuse it: then the walk by names.
std::atomic<bool> g_no_openat2{false};

// All of `names` in one lookup that neither leaves `folder` nor follows a link.
Folder resolve_beneath(const Folder& folder, std::span<const std::string> names,
                       std::error_code& ec) {
  std::string relative;
  for (const auto& name : names) relative += (relative.empty() ? "" : "/") + name;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kFolderFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd =
      ::syscall(SYS_openat2, folder.file().native(), relative.c_str(), &how, sizeof how);
  if (fd >= 0) return Folder(File(static_cast<int>(fd)));
  const int err = errno;
  if (err == ENOSYS || err == EPERM) {
    g_no_openat2 = true;
    return walk_names(folder, names, ec);
  }
  // With RESOLVE_NO_SYMLINKS a loop error means a link on the way.
  if (err == ELOOP) {
    ec = Refusal::symbolic_link;
  } else if (err == EXDEV) {
    ec = Refusal::outside;
  } else {
    ec = {err, std::generic_category()};
  }
  return {};
}
#endif

}  // namespace

Folder open_trusted(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  File f(::open(path.c_str(), kFolderFlags));
  if (!f.valid()) ec = last_error();
  return Folder(std::move(f));
}

void make_trusted(const std::filesystem::path& path, unsigned permissions, std::error_code& ec) {
  ec.clear();
  const auto bits = static_cast<mode_t>(permissions & 0777);
  if (::mkdir(path.c_str(), bits) == 0 || errno == EEXIST) return;
  if (errno == ENOENT && path.parent_path() != path) {
    make_trusted(path.parent_path(), permissions, ec);
    if (ec) return;
    if (::mkdir(path.c_str(), bits) == 0 || errno == EEXIST) return;
  }
  ec = last_error();
}

Folder open_below(const Folder& folder, std::span<const std::string> names, Walk walk,
                  std::error_code& ec) {
#ifdef SYS_openat2
  if (walk == Walk::Auto && !g_no_openat2) return resolve_beneath(folder, names, ec);
#endif
  return walk_names(folder, names, ec);
}

}  // namespace tl::disk::detail
