#pragma once
// A folder held open by its descriptor, and the checks that make it fit for the instance's lock and
// socket. Everything below the folder is reached through the descriptor, so renaming or replacing a
// name above it after the check changes nothing. Unix only.
#include <sys/un.h>

#include <filesystem>
#include <string>

#include "tl/disk/folder.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins::deep_link {

class OpenFolder {
 public:
  enum class Links { Follow, Refuse };

  // Opens the folder `path`. With `create`, missing folders on the way are made with mode 0700.
  // Links::Refuse refuses `path` itself being a link (folders above it may be links).
  static fw::Result<OpenFolder> open(const std::filesystem::path& path, Links links, bool create);

  // Opens the folder `name` in this one, made with mode 0700 when missing; a link, or anything that
  // is not a folder, is refused.
  fw::Result<OpenFolder> child(const std::string& name) const;

  // Refused ("... is not private to this user") unless the folder is this user's and nobody else
  // may enter it. Checked on the open folder itself, not on its name.
  fw::Result<void> check_private() const;

  // An address for the socket `name` in this folder. It reaches the folder through the descriptor
  // ("/proc/self/fd/N/name"), so it is short whatever the folder's path is long; where /proc is
  // missing, the folder's path is used when it fits.
  fw::Result<sockaddr_un> socket_address(const std::string& name) const;

  const disk::Folder& folder() const { return folder_; }
  int fd() const { return folder_.file().native(); }
  // The path the folder was reached by: for messages only.
  const std::filesystem::path& path() const { return path_; }

 private:
  OpenFolder(disk::Folder folder, std::filesystem::path path)
      : folder_(std::move(folder)), path_(std::move(path)) {}
  disk::Folder folder_;
  std::filesystem::path path_;
};

// The address of a Unix socket at `path`, or an error naming the path when it does not fit.
fw::Result<sockaddr_un> unix_socket_address(const std::string& path);

}  // namespace tl::plugins::deep_link
