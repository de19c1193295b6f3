#include "private_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tl::release {
namespace {

namespace fs = std::filesystem;

fw::Error failed(const std::string& what) { return fw::error(what + ": " + std::strerror(errno)); }

fs::path folder_of(const fs::path& p) {
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

}  // namespace

fw::Result<PrivateTemp> create_private_temp(const fs::path& final) {
  // mkostemp opens with O_CREAT|O_EXCL and mode 0600 whatever the umask, under a random name.
  std::string pattern = (folder_of(final) / ("." + final.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return failed("cannot create a file beside " + final.string());
  return PrivateTemp{fd, fs::path(pattern)};
}

fw::Result<void> replace_file(const fs::path& final, std::string_view text, mode_t mode) {
  auto temp = create_private_temp(final);
  if (!temp) return std::move(temp).take_error();
  auto give_up = [&](const std::string& what) {
    auto e = failed(what);
    if (temp->fd >= 0) ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return e;
  };
  // Only a wider mode is set here (a public key, a manifest); a secret stays 0600 throughout.
  if (mode != 0600 && ::fchmod(temp->fd, mode) != 0) return give_up("cannot set the mode");
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(temp->fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up("cannot write " + final.string());
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(temp->fd) != 0) return give_up("cannot write " + final.string());
  int fd = temp->fd;
  temp->fd = -1;
  if (::close(fd) != 0) return give_up("cannot write " + final.string());
  // rename replaces a link at the final name itself, never the file it points to.
  if (::rename(temp->path.c_str(), final.c_str()) != 0)
    return give_up("cannot put " + final.string() + " in place");
  // The rename itself is on disk once the folder is synced.
  int dir = ::open(folder_of(final).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tl::release
