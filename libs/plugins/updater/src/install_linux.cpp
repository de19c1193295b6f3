#ifndef _WIN32
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "tl/plugins/updater/file_list.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/unpack.hpp"
#include "unique_fd.hpp"

namespace tl::plugins::updater {
namespace {

namespace fs = std::filesystem;

std::string package_manager_text(const fs::path& folder) {
  return "the program folder " + folder.string() +
         " cannot be changed by this user: update Tessaloume through the package manager that "
         "installed it";
}

std::string by_hand(const fs::path& folder, const std::string& why) {
  return "the program folder " + folder.string() + " " + why +
         ": install the update by hand (the updater replaces only a folder that holds Tessaloume's "
         "own files and nothing else)";
}

// Folders that hold other programs too: a package manager owns them, never the updater.
bool shared_prefix(const fs::path& folder) {
  auto f = folder.lexically_normal();
  for (const char* p : {"/", "/usr", "/usr/local", "/opt", "/app"})
    if (f == fs::path(p) || f == fs::path(p) / "") return true;
  return false;
}

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
constexpr unsigned char kClass = ELFCLASS64;
constexpr const char* kMachineName = "x86_64";
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr unsigned char kClass = ELFCLASS64;
constexpr const char* kMachineName = "aarch64";
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
constexpr unsigned char kClass = ELFCLASS32;
constexpr const char* kMachineName = "i686";
#else
#error "the updater knows no ELF machine for this architecture"
#endif

// The update's program must be something this machine can start: a regular file with its execute
// bit, an ELF executable of this architecture. Otherwise the restart would find no program.
fw::Result<void> check_program(int root_fd, const fs::path& relative) {
  std::string rel = relative.string();
  UniqueFd dir = open_folder_below(root_fd, relative.parent_path());
  UniqueFd f(dir.fd < 0 ? -1
                        : ::openat(dir.fd, relative.filename().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (f.fd < 0 && errno == ELOOP)
    return fw::error("the update's program " + rel + " is a link, not a program file");
  if (f.fd < 0) return fw::error("the update does not contain the program " + rel);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fw::error("the update's program " + rel + " is not a regular file");
  if (!(st.st_mode & S_IXUSR))
    return fw::error("the update's program " + rel + " is not executable");
  unsigned char head[sizeof(Elf64_Ehdr)] = {};
  ssize_t n = ::pread(f.fd, head, sizeof head, 0);
  // e_machine sits at the same offset in 32- and 64-bit headers.
  std::uint16_t machine = 0;
  std::uint16_t type = 0;
  if (n >= static_cast<ssize_t>(sizeof(Elf32_Ehdr))) {
    std::memcpy(&type, head + offsetof(Elf64_Ehdr, e_type), 2);
    std::memcpy(&machine, head + offsetof(Elf64_Ehdr, e_machine), 2);
  }
  bool elf =
      n >= static_cast<ssize_t>(sizeof(Elf32_Ehdr)) && std::memcmp(head, ELFMAG, SELFMAG) == 0;
  if (!elf || head[EI_CLASS] != kClass || head[EI_DATA] != ELFDATA2LSB || machine != kMachine ||
      (type != ET_EXEC && type != ET_DYN))
    return fw::error("the update's program " + rel + " is not a program for this machine (" +
                     kMachineName + ")");
  return {};
}

// Removes the files a copy's own list names and the folders left empty (without a list, only
// those). Answers whether the copy is gone.
bool remove_copy(int parent_fd, const std::string& name) {
  UniqueFd dir = open_folder_at(parent_fd, name.c_str());
  if (dir.fd < 0) return false;
  auto list = read_file_list(dir.fd);
  return remove_listed(parent_fd, name, list ? *list : FileList{});
}

std::string hidden_name(const fs::path& folder, const char* what) {
  return "." + folder.filename().string() + what;
}

// A mount point cannot be renamed, so the folder could not be swapped. The file system says so
// where it knows (bind mounts too); elsewhere the folder's device differs from its parent's.
bool mount_point(int dir_fd, const fs::path& folder) {
  struct statx stx {};
  if (::statx(dir_fd, "", AT_EMPTY_PATH, 0, &stx) == 0 &&
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct stat here {
  }, above{};
  return ::fstat(dir_fd, &here) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
         here.st_dev != above.st_dev;
}

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether the previous copy holds the running program at its place: an update was installed since
// this program started, and it has not started yet.
bool previous_runs(const InstallTarget& t) {
  if (t.running == FileId{}) return false;
  auto program = previous_copy(t.folder) / t.executable.lexically_relative(t.folder);
  struct stat st {};
  return ::lstat(program.c_str(), &st) == 0 && id_of(st) == t.running;
}

}  // namespace

fs::path program_folder(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  return dir.filename() == "bin" ? dir.parent_path() : dir;
}

InstallTarget InstallTarget::of(const fs::path& executable) {
  struct stat st {};
  FileId running = ::stat(executable.c_str(), &st) == 0 ? id_of(st) : FileId{};
  return {program_folder(executable), executable, ::geteuid() == 0, running};
}

fs::path previous_copy(const fs::path& folder) {
  return folder.parent_path() / hidden_name(folder, ".previous");
}

fw::Result<void> check_installable(const InstallTarget& t) {
  if (t.as_root)
    return fw::error(
        "Tessaloume does not update itself while it runs as root: install the update by hand or "
        "through the package manager");
  const fs::path& folder = t.folder;
  if (shared_prefix(folder)) return fw::error(package_manager_text(folder));
  // Another update now would take the place of the one that waits, or of the running version.
  if (previous_runs(t))
    return fw::error(
        "an update is installed already and starts when Tessaloume restarts: restart it before "
        "installing another");
  if (::access(folder.c_str(), W_OK) != 0 || ::access(folder.parent_path().c_str(), W_OK) != 0)
    return fw::error(package_manager_text(folder));
  auto relative = t.executable.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..")
    return fw::error("the program " + t.executable.string() + " is not inside " + folder.string());
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0)
    return fw::error(by_hand(folder, std::string("cannot be read: ") + std::strerror(errno)));
  if (mount_point(dir.fd, folder))
    return fw::error("the program folder " + folder.string() +
                     " is a mount point, which the updater cannot replace: install the update by "
                     "hand");
  auto list = read_file_list(dir.fd);
  if (!list) return fw::error(by_hand(folder, "cannot be checked: " + list.error()));
  auto other = first_unlisted(dir.fd, *list);
  if (!other) return fw::error(by_hand(folder, "cannot be checked: " + other.error()));
  if (*other)
    return fw::error(by_hand(folder, "holds files that are not Tessaloume's (" + **other + ")"));
  return {};
}

fw::Result<void> install_archive(const DownloadFile& archive, const InstallTarget& t) {
  // Two updates installed at once would swap the same folder in turn: one after the other.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  // Checked again: the folder may have changed since the download began.
  if (auto r = check_installable(t); !r) return r;
  const fs::path& folder = t.folder;
  fs::path parent = folder.parent_path();
  std::string name = folder.filename().string();
  std::string previous = hidden_name(folder, ".previous");
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.fd < 0)
    return fw::error("cannot open " + parent.string() + ": " + std::strerror(errno));

  // A previous copy still waiting (the program was not started since the last update) goes first.
  struct stat st {};
  if (::fstatat(parent_fd.fd, previous.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!remove_copy(parent_fd.fd, previous))
      return fw::error("an earlier update's copy " + (parent / previous).string() +
                       " holds files that are not Tessaloume's: move it away by hand first");
  }

  std::string staging_path = (parent / hidden_name(folder, ".update-XXXXXX")).string();
  if (!::mkdtemp(staging_path.data()))
    return fw::error("cannot make a folder beside " + folder.string() + ": " +
                     std::strerror(errno));
  std::string staging = fs::path(staging_path).filename().string();
  // The unpacked folder is this call's own (mode 0700 from mkdtemp): it may go whole.
  auto discard = [&] {
    std::error_code ec;
    fs::remove_all(staging_path, ec);
  };
  UniqueFd root = open_folder_at(parent_fd.fd, staging.c_str());
  if (root.fd < 0) {
    discard();
    return fw::error("cannot open " + staging_path + ": " + std::strerror(errno));
  }
  auto fail = [&](fw::Result<void> r) {
    discard();
    return r;
  };
  if (auto r = unpack_archive(archive.descriptor(), root.fd); !r) return fail(std::move(r));
  auto list = read_file_list(root.fd);
  if (!list) return fail(fw::error("the update is not a program folder: " + list.error()));
  auto other = first_unlisted(root.fd, *list);
  if (!other) return fail(std::move(other).take_error());
  if (*other)
    return fail(fw::error("the update holds files that its list does not name (" + **other + ")"));
  if (auto r = check_program(root.fd, t.executable.lexically_relative(folder)); !r)
    return fail(std::move(r));
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) == 0) (void)::fchmod(root.fd, folder_st.st_mode & 0755);

  // One step swaps the two folders: at every moment the program folder is whole.
  if (::renameat2(parent_fd.fd, staging.c_str(), parent_fd.fd, name.c_str(), RENAME_EXCHANGE) ==
      0) {
    // The old folder now has the unpacked one's name; it waits as the previous copy.
    (void)::renameat2(parent_fd.fd, staging.c_str(), parent_fd.fd, previous.c_str(),
                      RENAME_NOREPLACE);
    return {};
  }
  // File systems without the exchange: move the old folder aside, then the new one in.
  if (::renameat2(parent_fd.fd, name.c_str(), parent_fd.fd, previous.c_str(), RENAME_NOREPLACE) !=
      0)
    return fail(
        fw::error("cannot move the installed folder aside: " + std::string(std::strerror(errno))));
  if (::renameat2(parent_fd.fd, staging.c_str(), parent_fd.fd, name.c_str(), RENAME_NOREPLACE) !=
      0) {
    std::string why = std::strerror(errno);
    (void)::renameat2(parent_fd.fd, previous.c_str(), parent_fd.fd, name.c_str(), RENAME_NOREPLACE);
    return fail(fw::error("cannot put the update in place: " + why));
  }
  return {};
}

void remove_previous_copy(const InstallTarget& t) {
  if (t.as_root) return;
  fs::path parent = t.folder.parent_path();
  std::string previous = hidden_name(t.folder, ".previous");
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.fd < 0) return;
  struct stat st {};
  // Only a folder of this user's own is a copy the updater left.
  if (::fstatat(parent_fd.fd, previous.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return;
  (void)remove_copy(parent_fd.fd, previous);
}

fw::Result<void> install_update(const DownloadFile& download, const InstallTarget& target,
                                const std::string&, const std::function<void()>&) {
  return install_archive(download, target);
}

fw::Result<void> run_installer(const DownloadFile&, const std::string&) {
  return fw::error("installers are run only on Windows");
}

}  // namespace tl::plugins::updater
#endif
