#ifndef _WIN32
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "install_record.hpp"
#include "leftovers.hpp"
#include "tl/disk/posix.hpp"
#include "tl/plugins/updater/file_list.hpp"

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
bool remove_copy(const disk::Folder& parent, const std::string& name) {
  std::error_code ec;
  disk::Folder dir = disk::open_folder_in(parent, name, ec);
  if (ec) return false;
  auto list = read_file_list(dir);
  return remove_listed(parent, name, list ? *list : FileList{});
}

FileId folder_id(const disk::Folder& parent, const std::string& name, bool own) {
  std::error_code ec;
  auto st = disk::status_in(parent, name, ec);
  if (!st || st->kind != disk::EntryKind::Folder || (own && st->owner != ::geteuid())) return {};
  return {st->device, st->inode};
}

bool missing(const disk::Folder& parent, const std::string& name) {
  std::error_code ec;
  return !disk::kind_in(parent, name, ec) && !ec;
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

bool lock_beside(const disk::Folder& parent, bool wait) {
  int r = 0;
  do r = ::flock(parent.file().native(), LOCK_EX | (wait ? 0 : LOCK_NB));
  while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

FileId folder_id(const disk::Folder& parent, const std::string& name) {
  return folder_id(parent, name, false);
}

FileId own_folder(const disk::Folder& parent, const std::string& name) {
  return folder_id(parent, name, true);
}

bool set_aside(const disk::Folder& parent, const std::string& name, const BesideNames& n) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string tag = random_tag();
    if (tag.empty()) return false;
    std::string kept = n.kept_prefix() + tag;
    std::error_code ec;
    disk::move_in(parent, name, kept, ec);
    if (!ec) {
      disk::sync(parent, ec);
      return true;
    }
    if (ec != std::errc::file_exists) return false;
  }
  return false;
}

bool remove_or_set_aside(const disk::Folder& parent, const std::string& name,
                         const BesideNames& n) {
  if (own_folder(parent, name) == FileId{}) return missing(parent, name);
  return remove_copy(parent, name) || set_aside(parent, name, n);
}

void finish_interrupted(const disk::Folder& parent, const BesideNames& n) {
  auto r = read_record(parent, n.record);
  if (r && staging_name(r->staging, n) && r->unpacked != FileId{} && r->installed != r->unpacked) {
    FileId at_folder = folder_id(parent, n.folder);
    FileId at_staging = folder_id(parent, r->staging);
    if (r->step == InstallRecord::Step::unpack) {
      // Never the program folder: all it holds the unpack wrote, even without a list yet.
      if (at_staging == r->unpacked && own_folder(parent, r->staging) == at_staging)
        (void)remove_whole(parent, r->staging);
    } else if (at_folder == r->unpacked) {
      // Swapped: the update is in place, and the old folder becomes the previous copy.
      std::error_code ec;
      if (at_staging == r->installed) disk::move_in(parent, r->staging, n.previous, ec);
      if (ec) (void)set_aside(parent, r->staging, n);
    } else if (at_folder == r->installed && at_staging == r->unpacked) {
      // Not swapped, or swapped back: the update goes by its list.
      (void)remove_or_set_aside(parent, r->staging, n);
    }
  }
  remove_record(parent, n.record);
  // An unpack folder no record names: one made just before its record, or left by a version of
  // the updater that kept none.
  std::error_code ec;
  for (const auto& e : disk::list(parent, ec))
    if (e.kind == disk::EntryKind::Folder && staging_name(e.name, n) &&
        own_folder(parent, e.name) != FileId{})
      (void)remove_copy(parent, e.name);
}

}  // namespace tl::plugins::updater
#endif
