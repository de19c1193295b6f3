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
#include "tl/disk/posix.hpp"
#include "tl/plugins/updater/file_list.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/install_seams.hpp"
#include "tl/plugins/updater/unpack.hpp"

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
fw::Result<void> check_program(const disk::Folder& root, const fs::path& relative) {
  std::string rel = relative.string();
  std::vector<std::string> names;
  for (const auto& part : relative.parent_path()) names.push_back(part.string());
  std::error_code ec;
  disk::Folder dir = disk::open_folder_below(root, names, ec);
  if (ec) return fw::error("the update does not contain the program " + rel);
  disk::File f = disk::open_in(dir, relative.filename().string(), disk::OpenMode{.read = true}, ec);
  if (ec == disk::Refusal::symbolic_link)
    return fw::error("the update's program " + rel + " is a link, not a program file");
  // Only a regular file opens.
  const bool other_kind = ec == disk::Refusal::not_regular || ec == std::errc::is_a_directory;
  if (ec && !other_kind) return fw::error("the update does not contain the program " + rel);
  disk::Status st;
  if (!other_kind) st = disk::status_of(f, ec);
  if (other_kind || ec) return fw::error("the update's program " + rel + " is not a regular file");
  if (!(st.permissions & S_IXUSR))
    return fw::error("the update's program " + rel + " is not executable");
  unsigned char head[sizeof(Elf64_Ehdr)] = {};
  auto n = static_cast<ssize_t>(disk::read_some(f, head, ec));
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
bool mount_point(const disk::Folder& dir, const fs::path& folder) {
  struct statx stx {};
  if (::statx(dir.file().native(), "", AT_EMPTY_PATH, 0, &stx) == 0 &&
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  std::error_code ec;
  disk::Status here = disk::status_of(dir.file(), ec);
  struct stat above {};
  return !ec && ::stat(folder.parent_path().c_str(), &above) == 0 &&
         here.device != static_cast<std::uint64_t>(above.st_dev);
}

// A trusted folder by its path, open for reading too, so that one this user cannot read fails
// here; errno says why.
disk::Folder open_readable(const fs::path& path) {
  return disk::Folder(disk::File(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Exchanges the two entries in one atomic step, or fails: no moment without a program folder.
std::error_code exchange(const disk::Folder& dir, const std::string& a, const std::string& b) {
  std::error_code ec;
  if (!install_seams.exchange) {
    disk::exchange_in(dir, a, b, ec);
  } else if (install_seams.exchange(dir.file().native(), a.c_str(), b.c_str()) != 0) {
    ec = disk::last_error();
  }
  return ec;
}

std::string no_exchange_text(const fs::path& folder) {
  return "the program folder " + folder.string() +
         " is on a file system that cannot swap two folders in one step, so the updater cannot "
         "replace it without a moment in which there is no program: install the update by hand";
}

bool unsupported(const std::error_code& e) {
  return e == std::errc::invalid_argument || e == std::errc::function_not_supported;
}

// Whether the file system beside the program folder exchanges two folders: tried on two empty ones
// named like unpack folders, which a start removes should this be cut short.
bool exchanges_folders(const fs::path& folder) {
  fs::path parent = folder.parent_path();
  std::string pattern = (parent / (BesideNames(folder).staging_prefix + "XXXXXX")).string();
  std::string a = pattern, b = pattern;
  if (!::mkdtemp(a.data())) return true;  // not known here: the swap itself tells
  bool made = ::mkdtemp(b.data()) != nullptr;
  std::error_code e;
  if (made) {
    disk::Folder dir = open_readable(parent);
    std::string a_name = fs::path(a).filename().string(), b_name = fs::path(b).filename().string();
    if (dir.valid()) e = exchange(dir, a_name, b_name);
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
  disk::Folder dir = open_readable(folder);
  if (!dir.valid())
    return fw::error(by_hand(folder, std::string("cannot be read: ") + std::strerror(errno)));
  if (mount_point(dir, folder))
    return fw::error("the program folder " + folder.string() +
                     " is a mount point, which the updater cannot replace: install the update by "
                     "hand");
  auto list = read_file_list(dir);
  if (!list) return fw::error(by_hand(folder, "cannot be checked: " + list.error()));
  auto other = first_unlisted(dir, *list);
  if (!other) return fw::error(by_hand(folder, "cannot be checked: " + other.error()));
  if (*other)
    return fw::error(by_hand(folder, "holds files that are not Tessaloume's (" + **other + ")"));
  if (!exchanges_folders(folder)) return fw::error(no_exchange_text(folder));
  return {};
}

namespace {

// A file that came into the old folder after the last check (it has just been swapped out, under
// the unpack folder's name) is the user's: what it holds beyond its list, if anything.
fw::Result<std::optional<std::string>> unlisted_in_old(const disk::Folder& parent,
                                                       const std::string& name) {
  std::error_code ec;
  disk::Folder old = disk::open_folder_in(parent, name, ec);
  if (ec) return fw::error(ec.message());
  auto list = read_file_list(old);
  if (!list) return std::move(list).take_error();
  return first_unlisted(old, *list);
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
  const disk::Folder p = open_readable(parent);
  if (!p.valid()) return fw::error("cannot open " + parent.string() + ": " + std::strerror(errno));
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
  std::error_code ec;
  disk::Folder root = disk::open_folder_in(p, staging, ec);
  if (ec) return fail(fw::error("cannot open " + staging_path + ": " + ec.message()));
  if (auto r = unpack_archive(archive.descriptor(), root); !r) return fail(std::move(r));
  auto list = read_file_list(root);
  if (!list) return fail(fw::error("the update is not a program folder: " + list.error()));
  auto other = first_unlisted(root, *list);
  if (!other) return fail(std::move(other).take_error());
  if (*other)
    return fail(fw::error("the update holds files that its list does not name (" + **other + ")"));
  if (auto r = check_program(root, t.executable.lexically_relative(folder)); !r)
    return fail(std::move(r));
  checked = true;
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) == 0)
    disk::set_permissions(root, folder_st.st_mode & 0755, ec);
  // On the disk before it takes the program's place, so that a power cut finds a whole program.
  if (auto r = sync_folder(root); !r)
    return fail(fw::error("the update could not be written to the disk: " + r.error()));

  record.step = InstallRecord::Step::swap;
  record.installed = folder_id(p, n.folder);
  if (record.installed == FileId{})
    return fail(fw::error("cannot find " + folder.string() + ": " + std::strerror(errno)));
  if (auto r = write_record(p, n.record, record); !r) return fail(std::move(r));
  reached(InstallStep::swapping);
  if (auto e = exchange(p, staging, n.folder)) {
    if (unsupported(e)) return fail(fw::error(no_exchange_text(folder)));
    return fail(fw::error("cannot put the update in place: " + e.message()));
  }
  disk::sync(p, ec);
  reached(InstallStep::swapped);
  auto stray = unlisted_in_old(p, staging);
  if ((!stray || *stray) && !exchange(p, staging, n.folder)) {
    disk::sync(p, ec);
    // Back as it was, the user's file in its place; the update may have been written to meanwhile.
    (void)remove_or_set_aside(p, staging, n);
    remove_record(p, n.record);
    return fw::error(
        stray ? by_hand(folder, "holds files that are not Tessaloume's (" + **stray + ")")
              : by_hand(folder, "cannot be checked: " + stray.error()));
  }
  // The old folder waits as the previous copy until the new program has started.
  disk::move_in(p, staging, n.previous, ec);
  if (ec) (void)set_aside(p, staging, n);
  remove_record(p, n.record);
  return {};
}

void finish_earlier_updates(const InstallTarget& t) {
  if (t.as_root) return;
  std::lock_guard lock(install_mutex());
  BesideNames n(t.folder);
  const disk::Folder parent = open_readable(t.folder.parent_path());
  if (!parent.valid()) return;
  // Another process installs or cleans up: what it leaves, the next start finishes.
  if (!lock_beside(parent, false)) return;
  finish_interrupted(parent, n);
  // This program has started: the copy the last update replaced is no longer needed.
  (void)remove_or_set_aside(parent, n.previous, n);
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
