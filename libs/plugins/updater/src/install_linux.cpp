#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "tl/plugins/updater/install.hpp"

extern char** environ;

namespace tl::plugins::updater {
namespace {

namespace fs = std::filesystem;

std::string random_suffix() {
  std::random_device rd;
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 8; ++i) s += kDigits[rd() % 16];
  return s;
}

std::string package_manager_text(const fs::path& folder) {
  return "the program folder " + folder.string() +
         " cannot be changed by this user: update Tessaloume through the package manager that "
         "installed it";
}

fw::Result<void> unpack(const fs::path& archive, const fs::path& into) {
  std::string a = archive.string(), d = into.string();
  // GNU tar refuses absolute names and ".." members by default; the target is a fresh folder.
  const char* argv[] = {"tar", "--no-same-owner", "-xzf", a.c_str(), "-C", d.c_str(), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, "tar", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fw::error("the update could not be unpacked: tar is not available");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fw::error("the update could not be unpacked: the archive is damaged");
  return {};
}

// An archive of one top folder holds the program folder inside it.
fs::path content_root(const fs::path& staging) {
  std::error_code ec;
  fs::directory_iterator it(staging, ec), end;
  if (ec || it == end) return staging;
  fs::path only = it->path();
  bool dir = it->is_directory(ec) && !it->is_symlink(ec);
  if (++it == end && dir) return only;
  return staging;
}

}  // namespace

fs::path program_folder(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  return dir.filename() == "bin" ? dir.parent_path() : dir;
}

// Folders that hold other programs too: a package manager owns them, never the updater (not even
// when the program runs as root).
bool shared_prefix(const fs::path& folder) {
  auto f = folder.lexically_normal();
  for (const char* p : {"/", "/usr", "/usr/local", "/opt", "/app"})
    if (f == fs::path(p) || f == fs::path(p) / "") return true;
  return false;
}

fw::Result<void> install_archive(const fs::path& archive, const fs::path& folder,
                                 const fs::path& executable) {
  fs::path parent = folder.parent_path();
  if (shared_prefix(folder)) return fw::error(package_manager_text(folder));
  if (access(folder.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0)
    return fw::error(package_manager_text(folder));
  auto relative = executable.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..")
    return fw::error("the program " + executable.string() + " is not inside " + folder.string());

  std::error_code ec;
  fs::path staging = parent / ("." + folder.filename().string() + ".update-" + random_suffix());
  if (!fs::create_directory(staging, ec) || ec)
    return fw::error("cannot make " + staging.string() + ": " + ec.message());
  auto discard = [&] { fs::remove_all(staging, ec); };

  if (auto r = unpack(archive, staging); !r) {
    discard();
    return r;
  }
  fs::path root = content_root(staging);
  if (!fs::is_regular_file(root / relative, ec)) {
    discard();
    return fw::error("the update does not contain the program " + relative.string());
  }
  fs::permissions(root, fs::status(folder, ec).permissions(), ec);

  // One step swaps the two folders: at every moment the program folder is whole.
  if (renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    // File systems without the exchange: move the old folder aside, then the new one in.
    fs::path old = parent / ("." + folder.filename().string() + ".old-" + random_suffix());
    if (rename(folder.c_str(), old.c_str()) != 0) {
      discard();
      return fw::error("cannot move the installed folder aside: " + std::string(strerror(errno)));
    }
    if (rename(root.c_str(), folder.c_str()) != 0) {
      std::string why = strerror(errno);
      (void)rename(old.c_str(), folder.c_str());
      discard();
      return fw::error("cannot put the update in place: " + why);
    }
    fs::remove_all(old, ec);
  }
  // The old copy now sits where the new one was unpacked.
  discard();
  return {};
}

fw::Result<void> run_installer(const fs::path&, const std::string&) {
  return fw::error("installers are run only on Windows");
}

}  // namespace tl::plugins::updater
#endif
