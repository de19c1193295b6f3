#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install_record.hpp"
#include "leftovers.hpp"
#include "tl/disk/folder.hpp"
#include "tl/plugins/updater/file_list.hpp"
#include "unique_fd.hpp"

namespace tl::plugins::updater {
namespace {

// The random part of a name of its own, as mkdtemp makes it.
constexpr std::size_t kTagLength = 6;

std::string random_tag() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTagLength] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  std::string out;
  for (unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
  return out;
}

bool staging_name(const std::string& name, const BesideNames& n) {
  return name.size() == n.staging_prefix.size() + kTagLength && name.starts_with(n.staging_prefix);
}

// Removes a copy's files by its own list and the folders left empty (without a list, only those).
// Answers whether the copy is gone.
bool remove_copy(int parent_fd, const std::string& name) {
  UniqueFd dir = open_folder_at(parent_fd, name.c_str());
  if (dir.fd < 0) return false;
  auto list = read_file_list(dir.fd);
  return remove_listed(parent_fd, name, list ? *list : FileList{});
}

FileId folder_id(int parent_fd, const std::string& name, bool own) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      (own && st.st_uid != ::geteuid()))
    return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool missing(int parent_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

BesideNames::BesideNames(const std::filesystem::path& program_folder)
    : folder(program_folder.filename().string()),
      previous("." + folder + ".previous"),
      record("." + folder + ".install"),
      staging_prefix("." + folder + ".update-") {}

std::mutex& install_mutex() {
  static std::mutex m;
  return m;
}

bool lock_beside(int parent_fd, bool wait) {
  int r = 0;
  do r = ::flock(parent_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

FileId folder_id(int parent_fd, const std::string& name) {
  return folder_id(parent_fd, name, false);
}

FileId own_folder(int parent_fd, const std::string& name) {
  return folder_id(parent_fd, name, true);
}

bool set_aside(int parent_fd, const std::string& name, const BesideNames& n) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string tag = random_tag();
    if (tag.empty()) return false;
    std::string kept = n.kept_prefix() + tag;
    if (::renameat2(parent_fd, name.c_str(), parent_fd, kept.c_str(), RENAME_NOREPLACE) == 0) {
      (void)::fsync(parent_fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool remove_or_set_aside(int parent_fd, const std::string& name, const BesideNames& n) {
  if (own_folder(parent_fd, name) == FileId{}) return missing(parent_fd, name);
  return remove_copy(parent_fd, name) || set_aside(parent_fd, name, n);
}

void finish_interrupted(int parent_fd, const BesideNames& n) {
  auto r = read_record(parent_fd, n.record);
  if (r && staging_name(r->staging, n) && r->unpacked != FileId{} && r->installed != r->unpacked) {
    FileId at_folder = folder_id(parent_fd, n.folder);
    FileId at_staging = folder_id(parent_fd, r->staging);
    if (r->step == InstallRecord::Step::unpack) {
      // Never the program folder: all it holds the unpack wrote, even without a list yet.
      if (at_staging == r->unpacked && own_folder(parent_fd, r->staging) == at_staging)
        (void)remove_whole(parent_fd, r->staging);
    } else if (at_folder == r->unpacked) {
      // Swapped: the update is in place, and the old folder becomes the previous copy.
      if (at_staging == r->installed && ::renameat2(parent_fd, r->staging.c_str(), parent_fd,
                                                    n.previous.c_str(), RENAME_NOREPLACE) != 0)
        (void)set_aside(parent_fd, r->staging, n);
    } else if (at_folder == r->installed && at_staging == r->unpacked) {
      // Not swapped, or swapped back: the update goes by its list.
      (void)remove_or_set_aside(parent_fd, r->staging, n);
    }
  }
  remove_record(parent_fd, n.record);
  // An unpack folder no record names: one made just before its record, or left by a version of
  // the updater that kept none.
  disk::Folder dir(disk::File(::fcntl(parent_fd, F_DUPFD_CLOEXEC, 0)));
  std::error_code ec;
  for (const auto& e : disk::list(dir, ec))
    if (e.kind == disk::EntryKind::Folder && staging_name(e.name, n) &&
        own_folder(parent_fd, e.name) != FileId{})
      (void)remove_copy(parent_fd, e.name);
}

}  // namespace tl::plugins::updater
#endif
