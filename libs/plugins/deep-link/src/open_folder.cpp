#include "tl/plugins/deep_link/open_folder.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string sys_error(const std::string& step, int err) { return step + ": " + std::strerror(err); }

// Why opening a folder failed, in words. `looked` is what lstat (or fstatat without following)
// answered for the name; it only picks the message, the open itself decided.
std::string open_failure(const fs::path& path, int err, bool looked, const struct stat& st) {
  if (looked && S_ISLNK(st.st_mode)) return path.string() + " is a link";
  if (looked && !S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
  return sys_error("open " + path.string(), err);
}

// Makes `path` and the folders above it that are missing, each with mode 0700.
fw::Result<void> make_missing(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  int err = errno;
  if (err == ENOENT && path.parent_path() != path) {
    if (auto up = make_missing(path.parent_path()); !up) return up;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    err = errno;
  }
  return fw::error(sys_error("create " + path.string(), err));
}

// One folder name: no separator and no step up, so that a walk from a descriptor stays below it.
bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

fw::Result<sockaddr_un> unix_socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    return fw::error("socket path too long (" + std::to_string(path.size()) + " bytes, at most " +
                     std::to_string(sizeof addr.sun_path - 1) + "): " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

fw::Result<OpenFolder> OpenFolder::open(const fs::path& path, Links links, bool create) {
  if (!path.is_absolute()) return fw::error(path.string() + " is not an absolute path");
  const int flags = kFolderFlags | (links == Links::Refuse ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (auto made = make_missing(path); !made) return std::move(made).take_error();
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    return fw::error(open_failure(path, err, ::lstat(path.c_str(), &st) == 0, st));
  }
  return OpenFolder(fd, path);
}

fw::Result<OpenFolder> OpenFolder::child(const std::string& name) const {
  if (!is_single_name(name)) return fw::error("not a folder name: " + name);
  fs::path path = path_ / name;
  if (::mkdirat(fd_, name.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    return fw::error(sys_error("create " + path.string(), err));
  }
  int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    return fw::error(
        open_failure(path, err, ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, st));
  }
  return OpenFolder(fd, std::move(path));
}

fw::Result<void> OpenFolder::check_private() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    return fw::error(sys_error("look at " + path_.string(), err));
  }
  const std::string refused = path_.string() + " is not private to this user";
  if (st.st_uid != ::geteuid())
    return fw::error(refused + " (it belongs to user " + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return fw::error(refused + " (mode " + mode + ")");
  }
  return {};
}

fw::Result<sockaddr_un> OpenFolder::socket_address(const std::string& name) const {
  // The descriptor's entry in /proc leads to this very folder only when /proc is mounted: check
  // that it does before trusting it.
  std::string via_fd = "/proc/self/fd/" + std::to_string(fd_);
  struct stat own {
  }, seen{};
  if (::fstat(fd_, &own) == 0 && ::stat(via_fd.c_str(), &seen) == 0 && own.st_dev == seen.st_dev &&
      own.st_ino == seen.st_ino)
    return unix_socket_address(via_fd + "/" + name);
  auto by_path = unix_socket_address((path_ / name).string());
  if (!by_path) return fw::error(by_path.error() + "; /proc is not mounted to shorten it");
  return by_path;
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tl::plugins::deep_link
