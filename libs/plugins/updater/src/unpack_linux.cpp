#ifndef _WIN32
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tl/disk/posix.hpp"
#include "tl/plugins/updater/unpack.hpp"

namespace tl::plugins::updater {
namespace {

fw::Error refused(const std::string& why) {
  return fw::error("the update could not be unpacked: " + why);
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The name's segments without "." and empty ones; nothing when a segment is "..".
std::optional<std::vector<std::string>> segments(const std::string& name) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= name.size()) {
    auto slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    auto part = name.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out.push_back(std::move(part));
  }
  return out;
}

// A link target, read from the folder `depth` levels below the program folder, stays inside it.
// Its ".." come first: one after a name could climb out through another link of the archive
// ("top/.." where top -> ..), which no count of the names can see.
bool stays_inside(const std::string& target, std::size_t depth) {
  if (target.empty() || target[0] == '/') return false;
  long level = static_cast<long>(depth);
  bool named = false;
  std::size_t pos = 0;
  while (pos <= target.size()) {
    auto slash = target.find('/', pos);
    if (slash == std::string::npos) slash = target.size();
    auto part = target.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (named || --level < 0) return false;
    } else {
      named = true;
    }
  }
  return true;
}

const char* kind_of(mode_t type) {
  switch (type) {
    case AE_IFCHR:
    case AE_IFBLK:
      return "a device node";
    case AE_IFIFO:
      return "a named pipe";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "a member of unknown type";
  }
}

using Create = disk::OpenMode::Create;

class Unpacker {
 public:
  explicit Unpacker(const disk::Folder& into) : into_(into) {}

  fw::Result<void> run(int archive_fd) {
    if (::lseek(archive_fd, 0, SEEK_SET) != 0) return refused(std::strerror(errno));
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), archive_fd, 1 << 16) != ARCHIVE_OK) return damaged(a.get());
    bool any = false;
    for (;;) {
      archive_entry* entry = nullptr;
      int rc = archive_read_next_header(a.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return damaged(a.get());
      any = true;
      if (auto r = take(a.get(), entry); !r) return r;
    }
    if (!any) return refused("the archive is empty");
    // Folder modes last, deepest first, once everything in them is made.
    std::vector<std::pair<std::vector<std::string>, mode_t>> folders(folder_modes_.begin(),
                                                                     folder_modes_.end());
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [parts, mode] : folders) {
      std::error_code ec;
      disk::Folder dir = disk::open_folder_below(into_, parts, ec);
      if (!ec) disk::set_permissions(dir, mode, ec);
      if (ec) return refused(ec.message());
    }
    return {};
  }

 private:
  fw::Result<void> damaged(archive* a) {
    const char* why = archive_error_string(a);
    return refused(std::string("the archive is damaged") +
                   (why ? std::string(" (") + why + ")" : ""));
  }

  fw::Result<void> take(archive* a, archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw) return refused("a member has no readable name");
    std::string name = raw;
    auto parts = segments(name);
    if (!parts || name[0] == '/') return refused("the member " + name + " lies outside the folder");
    if (parts->empty()) return refused("a member has an empty name");
    if (top_.empty()) top_ = parts->front();
    if (parts->front() != top_)
      return refused("the archive has more than one top folder (" + top_ + ", " + parts->front() +
                     ")");
    parts->erase(parts->begin());

    mode_t type = archive_entry_filetype(entry);
    mode_t perm = archive_entry_perm(entry);
    if (archive_entry_hardlink(entry)) return refused("the member " + name + " is a hard link");
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return refused("the member " + name + " is " + kind_of(type) +
                     "; only files, folders and links are installed");
    if (type != AE_IFLNK && (perm & (S_ISUID | S_ISGID)))
      return refused("the member " + name + " is set-uid or set-gid");
    if (type != AE_IFLNK && (perm & S_IWOTH))
      return refused("the member " + name + " is writable by every user");
    mode_t mode = perm & 0777;

    if (parts->empty()) {
      if (type != AE_IFDIR) return refused("the archive's top " + name + " is not a folder");
      return {};  // the program folder itself; its mode is the installed folder's
    }
    std::string leaf = parts->back();
    std::vector<std::string> above(parts->begin(), parts->end() - 1);
    // Every missing folder on the way is made (private until its mode is set at the end); one that
    // is a link or a file fails to open.
    std::error_code ec;
    disk::Folder parent = disk::open_folder_in(into_, ".", ec);
    for (std::size_t i = 0; i < above.size() && !ec; ++i) {
      std::error_code made;
      disk::make_folder_in(parent, above[i], made, 0700);
      if (!made)
        folder_modes_.emplace(std::vector<std::string>(above.begin(), above.begin() + i + 1), 0755);
      parent = disk::open_folder_in(parent, above[i], ec);
    }
    if (ec) return through_link(name);

    if (type == AE_IFDIR) {
      disk::make_folder_in(parent, leaf, ec, 0700);
      if (ec) {
        std::error_code looked;
        const auto kind =
            ec == std::errc::file_exists ? disk::kind_in(parent, leaf, looked) : std::nullopt;
        if (kind != disk::EntryKind::Folder)
          return refused("the folder " + name +
                         " cannot be made: " + (looked ? looked : ec).message());
      }
      // A later entry of the same folder sets its mode again; the last one counts. Its owner may
      // always change it: a folder it could not write would keep its files from being removed when
      // the update is refused or its copy is no longer needed.
      folder_modes_[*parts] = mode | S_IRWXU;
      return {};
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !stays_inside(target, above.size()))
        return refused("the link " + name + " -> " + (target ? target : "") +
                       " leads out of the program folder");
      disk::make_link_in(parent, leaf, target, ec);
      if (ec) return not_made(name, ec);
      return {};
    }
    disk::File out = disk::open_in(parent, leaf,
                                   {.write = true, .create = Create::New, .permissions = 0600}, ec);
    if (ec) return not_made(name, ec);
    for (;;) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rc = archive_read_data_block(a, &buf, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return damaged(a);
      disk::write_all_at(out, static_cast<std::uint64_t>(offset),
                         {static_cast<const std::uint8_t*>(buf), size}, ec);
      if (ec) return refused(name + ": " + ec.message());
    }
    // Sparse members end in a hole: the file gets its full size.
    disk::resize(out, static_cast<std::uint64_t>(archive_entry_size(entry)), ec);
    if (!ec) disk::set_permissions(out, mode, ec);
    if (ec) return refused(name + ": " + ec.message());
    return {};
  }

  fw::Error through_link(const std::string& name) {
    return refused("the member " + name + " would be written through a link or a file");
  }
  // A member that could not be made: its name taken already (by another member, or a folder of
  // one), or the system's reason.
  fw::Error not_made(const std::string& name, const std::error_code& ec) {
    if (ec == std::errc::file_exists) return refused("the archive holds " + name + " twice");
    return refused(name + ": " + ec.message());
  }

  const disk::Folder& into_;
  std::string top_;
  std::map<std::vector<std::string>, mode_t> folder_modes_;
};

}  // namespace

fw::Result<void> unpack_archive(int archive_fd, const disk::Folder& into) {
  return Unpacker(into).run(archive_fd);
}

}  // namespace tl::plugins::updater
#endif
