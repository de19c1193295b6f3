/*
 * Opens the instance's folders through descriptors and checks them. OpenFolder::open starts from
 * an absolute path and can create it with mode 0700. child opens or makes one plain name relative
 * to its parent's descriptor. check_private requires this user as owner and no group or other
 * bits, and socket_address builds a socket address that reaches the folder through /proc where it
 * can.
 */
#include "tl/plugins/deep_link/open_folder.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "tl/disk/beneath.hpp"
#include "tl/disk/posix.hpp"

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;

namespace {

std::string sys_error(const std::string& step, const std::error_code& ec) {
  return step + ": " + ec.message();
}

// What `path` itself is, a link as a link; none when it cannot be told.
std::optional<disk::EntryKind> kind_at(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  if (fs::is_symlink(st)) return disk::EntryKind::Link;
  return fs::is_directory(st) ? disk::EntryKind::Folder : disk::EntryKind::Other;
}

// Why opening a folder failed, in words. `kind` is what the name itself is, looked at after the
// open failed: it only picks the message, the open itself decided.
std::string open_failure(const fs::path& path, const std::error_code& ec,
                         std::optional<disk::EntryKind> kind) {
  if (kind == disk::EntryKind::Link) return path.string() + " is a link";
  if (kind && kind != disk::EntryKind::Folder) return path.string() + " is not a folder";
  return sys_error("open " + path.string(), ec);
}

// The folder `path`; with Links::Refuse, `path` itself must be no link (those above it may be).
disk::Folder open_path(const fs::path& path, OpenFolder::Links links, std::error_code& ec) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // "/run/user/1000/"
  disk::Place place{p, {}};
  // With Refuse, the last name is split off so that it is opened from its parent rather than
  // resolved with the rest of the path. With Follow, the whole path goes in with no name.
  if (links == OpenFolder::Links::Refuse && p.has_filename())
    place = {p.parent_path(), {p.filename().string()}};
  auto parent = disk::open_parent(place, ec);
  // When open_parent hands back the name ".", the folder it opened is already the target.
  if (ec || parent.name == ".") return std::move(parent.folder);
  return disk::open_folder_in(parent.folder, parent.name, ec);
}

}  // namespace

fw::Result<sockaddr_un> unix_socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path of sizeof sun_path bytes or more is
  // refused; with Linux's 108-byte sun_path, the limit is 107 bytes.
  if (path.size() >= sizeof addr.sun_path)
    return fw::error("socket path too long (" + std::to_string(path.size()) + " bytes, at most " +
                     std::to_string(sizeof addr.sun_path - 1) + "): " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

fw::Result<OpenFolder> OpenFolder::open(const fs::path& path, Links links, bool create) {
  if (!path.is_absolute()) return fw::error(path.string() + " is not an absolute path");
  std::error_code ec;
  disk::Folder folder = open_path(path, links, ec);
  if (ec == std::errc::no_such_file_or_directory && create) {
    disk::make_folders({path, {}}, ec, 0700);
    if (!ec) {
      folder = open_path(path, links, ec);
    } else if (!kind_at(path)) {
      return fw::error(sys_error("create " + path.string(), ec));
    }
  }
  if (ec) return fw::error(open_failure(path, ec, kind_at(path)));
  return OpenFolder(std::move(folder), path);
}

fw::Result<OpenFolder> OpenFolder::child(const std::string& name) const {
  if (!disk::plain_name(name)) return fw::error("not a folder name: " + name);
  fs::path path = path_ / name;
  std::error_code ec;
  disk::make_folder_in(folder_, name, ec, 0700);
  // An entry that already exists is accepted here; the open below decides whether it is a usable
  // folder.
  if (ec && ec != std::errc::file_exists)
    return fw::error(sys_error("create " + path.string(), ec));
  disk::Folder child = disk::open_folder_in(folder_, name, ec);
  if (ec) {
    std::error_code looked;
    // The error of this lookup is ignored; without a kind, the message falls back to the system's
    // reason.
    return fw::error(open_failure(path, ec, disk::kind_in(folder_, name, looked)));
  }
  return OpenFolder(std::move(child), std::move(path));
}

fw::Result<void> OpenFolder::check_private() const {
  std::error_code ec;
  const disk::Status st = disk::status_of(folder_.file(), ec);
  if (ec) return fw::error(sys_error("look at " + path_.string(), ec));
  const std::string refused = path_.string() + " is not private to this user";
  if (st.owner != ::geteuid())
    return fw::error(refused + " (it belongs to user " + std::to_string(st.owner) + ")");
  // Any group or other permission bit refuses the folder: mode 0750 gives 0750 & 077 = 050 and is
  // reported as "0750".
  if ((st.permissions & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.permissions);
    return fw::error(refused + " (mode " + mode + ")");
  }
  return {};
}

fw::Result<sockaddr_un> OpenFolder::socket_address(const std::string& name) const {
  // The descriptor's entry in /proc leads to this very folder only when /proc is mounted: check
  // that it does before trusting it.
  std::string via_fd = "/proc/self/fd/" + std::to_string(fd());
  std::error_code ec;
  const disk::Status own = disk::status_of(folder_.file(), ec);
  struct stat seen {};
  if (!ec && ::stat(via_fd.c_str(), &seen) == 0 && own.device == seen.st_dev &&
      own.inode == seen.st_ino)
    return unix_socket_address(via_fd + "/" + name);
  auto by_path = unix_socket_address((path_ / name).string());
  if (!by_path) return fw::error(by_path.error() + "; /proc is not mounted to shorten it");
  return by_path;
}

}  // namespace tl::plugins::deep_link
