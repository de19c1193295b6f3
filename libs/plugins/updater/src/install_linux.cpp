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

#include "install_record.hpp"
#include "leftovers.hpp"
#include "tl/plugins/updater/file_list.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/install_seams.hpp"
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

// Exchanges the two entries in one atomic step, or fails: no moment without a program folder.
int exchange(int dir_fd, const std::string& a, const std::string& b) {
  if (install_seams.exchange) return install_seams.exchange(dir_fd, a.c_str(), b.c_str());
  return ::renameat2(dir_fd, a.c_str(), dir_fd, b.c_str(), RENAME_EXCHANGE);
}

std::string no_exchange_text(const fs::path& folder) {
  return "the program folder " + folder.string() +
         " is on a file system that cannot swap two folders in one step, so the updater cannot "
         "replace it without a moment in which there is no program: install the update by hand";
}

bool unsupported(int e) { return e == EINVAL || e == ENOSYS; }

// Whether the file system beside the program folder exchanges two folders: tried on two empty ones
// named like unpack folders, which a start removes should this be cut short.
bool exchanges_folders(const fs::path& folder) {
  fs::path parent = folder.parent_path();
  std::string pattern = (parent / (BesideNames(folder).staging_prefix + "XXXXXX")).string();
  std::string a = pattern, b = pattern;
  if (!::mkdtemp(a.data())) return true;  // not known here: the swap itself tells
  bool made = ::mkdtemp(b.data()) != nullptr;
  int e = 0;
  if (made) {
    UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string a_name = fs::path(a).filename().string(), b_name = fs::path(b).filename().string();
    if (dir.fd >= 0 && exchange(dir.fd, a_name, b_name) != 0) e = errno;
    ::rmdir(b.c_str());
  }
  ::rmdir(a.c_str());
  return !unsupported(e);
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
  return folder.parent_path() / BesideNames(folder).previous;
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
  if (!exchanges_folders(folder)) return fw::error(no_exchange_text(folder));
  return {};
}

namespace {

// A file that came into the old folder after the last check (it has just been swapped out, under
// the unpack folder's name) is the user's: what it holds beyond its list, if anything.
fw::Result<std::optional<std::string>> unlisted_in_old(int parent_fd, const std::string& name) {
  UniqueFd old = open_folder_at(parent_fd, name.c_str());
  if (old.fd < 0) return fw::error(std::strerror(errno));
  auto list = read_file_list(old.fd);
  if (!list) return std::move(list).take_error();
  return first_unlisted(old.fd, *list);
}

}  // namespace

fw::Result<void> install_archive(const DownloadFile& archive, const InstallTarget& t) {
  // Two updates installed at once would swap the same folder in turn: one after the other.
  std::lock_guard lock(install_mutex());
  // Checked again: the folder may have changed since the download began.
  if (auto r = check_installable(t); !r) return r;
  const fs::path& folder = t.folder;
  fs::path parent = folder.parent_path();
  BesideNames n(folder);
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.fd < 0)
    return fw::error("cannot open " + parent.string() + ": " + std::strerror(errno));
  const int p = parent_fd.fd;
  (void)lock_beside(p, true);

  // What an earlier install left goes first, and a previous copy still waiting (the program was not
  // started since the last update): its name is needed again.
  finish_interrupted(p, n);
  if (!remove_or_set_aside(p, n.previous, n))
    return fw::error("an earlier update's copy " + (parent / n.previous).string() +
                     " is in the way: move it away by hand first");

  std::string staging_path = (parent / (n.staging_prefix + "XXXXXX")).string();
  if (!::mkdtemp(staging_path.data()))
    return fw::error("cannot make a folder beside " + folder.string() + ": " +
                     std::strerror(errno));
  InstallRecord record{.step = InstallRecord::Step::unpack,
                       .staging = fs::path(staging_path).filename().string(),
                       .unpacked = own_folder(p, fs::path(staging_path).filename().string()),
                       .installed = {}};
  const std::string& staging = record.staging;
  // Until it is checked the unpacked folder (mode 0700 from mkdtemp) holds only what this install
  // wrote: it goes whole. Once checked, it holds its list and goes by it, as the next start would
  // remove it.
  bool checked = false;
  auto fail = [&](fw::Result<void> r) {
    (void)(checked ? remove_or_set_aside(p, staging, n) : remove_whole(p, staging));
    remove_record(p, n.record);
    return r;
  };
  if (auto r = write_record(p, n.record, record); !r) return fail(std::move(r));
  reached(InstallStep::unpacking);
  UniqueFd root = open_folder_at(p, staging.c_str());
  if (root.fd < 0)
    return fail(fw::error("cannot open " + staging_path + ": " + std::strerror(errno)));
  if (auto r = unpack_archive(archive.descriptor(), root.fd); !r) return fail(std::move(r));
  auto list = read_file_list(root.fd);
  if (!list) return fail(fw::error("the update is not a program folder: " + list.error()));
  auto other = first_unlisted(root.fd, *list);
  if (!other) return fail(std::move(other).take_error());
  if (*other)
    return fail(fw::error("the update holds files that its list does not name (" + **other + ")"));
  if (auto r = check_program(root.fd, t.executable.lexically_relative(folder)); !r)
    return fail(std::move(r));
  checked = true;
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) == 0) (void)::fchmod(root.fd, folder_st.st_mode & 0755);
  // On the disk before it takes the program's place, so that a power cut finds a whole program.
  if (auto r = sync_folder(root.fd); !r)
    return fail(fw::error("the update could not be written to the disk: " + r.error()));

  record.step = InstallRecord::Step::swap;
  record.installed = folder_id(p, n.folder);
  if (record.installed == FileId{})
    return fail(fw::error("cannot find " + folder.string() + ": " + std::strerror(errno)));
  if (auto r = write_record(p, n.record, record); !r) return fail(std::move(r));
  reached(InstallStep::swapping);
  if (exchange(p, staging, n.folder) != 0) {
    int e = errno;
    if (unsupported(e)) return fail(fw::error(no_exchange_text(folder)));
    return fail(fw::error("cannot put the update in place: " + std::string(std::strerror(e))));
  }
  (void)::fsync(p);
  reached(InstallStep::swapped);
  auto stray = unlisted_in_old(p, staging);
  if ((!stray || *stray) && exchange(p, staging, n.folder) == 0) {
    (void)::fsync(p);
    // Back as it was, the user's file in its place; the update may have been written to meanwhile.
    (void)remove_or_set_aside(p, staging, n);
    remove_record(p, n.record);
    return fw::error(
        stray ? by_hand(folder, "holds files that are not Tessaloume's (" + **stray + ")")
              : by_hand(folder, "cannot be checked: " + stray.error()));
  }
  // The old folder waits as the previous copy until the new program has started.
  if (::renameat2(p, staging.c_str(), p, n.previous.c_str(), RENAME_NOREPLACE) != 0)
    (void)set_aside(p, staging, n);
  remove_record(p, n.record);
  return {};
}

void finish_earlier_updates(const InstallTarget& t) {
  if (t.as_root) return;
  std::lock_guard lock(install_mutex());
  BesideNames n(t.folder);
  UniqueFd parent_fd(::open(t.folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.fd < 0) return;
  // Another process installs or cleans up: what it leaves, the next start finishes.
  if (!lock_beside(parent_fd.fd, false)) return;
  finish_interrupted(parent_fd.fd, n);
  // This program has started: the copy the last update replaced is no longer needed.
  (void)remove_or_set_aside(parent_fd.fd, n.previous, n);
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
