/*
 * Reads the program folder's list of its own files and uses it to check, remove and flush folders.
 * parse_file_list turns newline-separated relative paths into a FileList, whose ordered lookup
 * (lower_bound) finds whatever lies under a prefix. On POSIX every walk goes through open
 * disk::Folder handles rather than paths. Each walk stops at kMaxDepth levels and visits names in
 * sorted order. first_unlisted reports the first entry the list does not cover; remove_listed and
 * remove_whole delete below a folder and then the folder if it is left empty; sync_folder writes
 * the whole tree to disk.
 */
#include "tl/plugins/updater/file_list.hpp"

#include <filesystem>

#ifndef _WIN32
#include <algorithm>
#include <utility>
#include <vector>

#include "tl/disk/posix.hpp"
#include "tl/plugins/updater/install_seams.hpp"
#endif

namespace tl::plugins::updater {
namespace {

// For example "the list of files (" + kFileListPath + ") is damaged: it names no file".
fw::Error damaged(std::string_view why) {
  return fw::error("the list of files (" + std::string(kFileListPath) +
                   ") is damaged: " + std::string(why));
}

// A folder deeper than this is nobody's program folder.
constexpr int kMaxDepth = 32;
// No list of one program comes near this.
constexpr std::size_t kMaxListSize = 1 << 20;

}  // namespace

fw::Result<FileList> parse_file_list(std::string_view text) {
  FileList out;
  std::size_t pos = 0;
  // A last line without a newline is still read; empty lines, such as one after a final newline,
  // are skipped.
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    std::size_t seg = 0;
    // `<=` makes a trailing slash produce an empty last part. "a/b/", "/a", "a//b", "./a" and
    // "a/../b" are all refused, while "a/b" passes.
    while (seg <= line.size()) {
      auto slash = line.find('/', seg);
      if (slash == std::string_view::npos) slash = line.size();
      auto part = line.substr(seg, slash - seg);
      // A NUL or carriage return anywhere refuses the line, so a list written with CRLF line ends
      // counts as damaged.
      if (part.empty() || part == "." || part == ".." ||
          part.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
        return damaged("\"" + std::string(line) + "\" is not a path inside the folder");
      seg = slash + 1;
    }
    out.emplace(line);
  }
  // An empty text, or one holding only newlines, names no file.
  if (out.empty()) return damaged("it names no file");
  return out;
}

#ifndef _WIN32

namespace {

// The names in a folder, without "." and "..".
fw::Result<std::vector<std::string>> names_in(const disk::Folder& dir) {
  std::error_code ec;
  auto entries = disk::list(dir, ec);
  if (ec) return fw::error(ec.message());
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(std::move(e.name));
  std::sort(out.begin(), out.end());  // the same entry is named first every time
  return out;
}

// Whether some listed file lies below the folder `rel` ("share/icons").
bool leads_to_listed(const FileList& list, const std::string& rel) {
  // The "/" keeps "share/icons" from matching a listed "share/iconsets/x". lower_bound finds the
  // first entry not below "share/icons/", and that entry starts with the prefix only when
  // something below the folder is listed.
  auto prefix = rel + "/";
  auto it = list.lower_bound(prefix);
  return it != list.end() && it->compare(0, prefix.size(), prefix) == 0;
}

// What `name` itself is, none when it is gone since or cannot be looked at.
std::optional<disk::EntryKind> kind_of(const disk::Folder& dir, const std::string& name) {
  std::error_code ec;
  return disk::kind_in(dir, name, ec);
}

// Walks depth first in sorted order and returns the first uncovered entry. That is a non-folder
// the list does not name, or a folder shown with a trailing "/" that has nothing listed below it,
// lies kMaxDepth deep or cannot be opened. Returns none when everything is covered.
fw::Result<std::optional<std::string>> unlisted_below(const disk::Folder& dir,
                                                      const std::string& prefix,
                                                      const FileList& list, int depth) {
  auto names = names_in(dir);
  if (!names) return std::move(names).take_error();
  for (const auto& name : *names) {
    std::string rel = prefix + name;
    auto kind = kind_of(dir, name);
    if (!kind) continue;  // gone since
    // Links and every other non-folder count as files, so each must be named in the list itself.
    if (*kind != disk::EntryKind::Folder) {
      if (!list.contains(rel)) return std::optional<std::string>(rel);
      continue;
    }
    // For example an empty "cache" folder, or any folder holding only unlisted files, is reported
    // as "cache/".
    if (!leads_to_listed(list, rel) || depth >= kMaxDepth)
      return std::optional<std::string>(rel + "/");
    std::error_code ec;
    disk::Folder sub = disk::open_folder_in(dir, name, ec);
    if (ec) return std::optional<std::string>(rel + "/");
    auto found = unlisted_below(sub, rel + "/", list, depth + 1);
    // Stops at the first error or find; an empty answer moves on to the next name.
    if (!found || *found) return found;
  }
  return std::optional<std::string>();
}

// Removes below the folder the files `list` names (every file when there is no list) and then the
// folders left empty. Links are removed, never followed.
void remove_below(const disk::Folder& dir, const std::string& prefix, const FileList* list,
                  int depth) {
  // Removal is best effort: a folder that cannot be listed is left as it is, and errors go
  // unreported.
  auto names = names_in(dir);
  if (!names) return;
  std::error_code ignored;
  for (const auto& name : *names) {
    std::string rel = prefix + name;
    auto kind = kind_of(dir, name);
    if (!kind) continue;
    if (*kind == disk::EntryKind::Folder) {
      // A folder at kMaxDepth is left whole, so its parents stay non-empty and are not removed
      // either.
      if (depth >= kMaxDepth) continue;
      std::error_code ec;
      disk::Folder sub = disk::open_folder_in(dir, name, ec);
      if (ec) continue;
      remove_below(sub, rel + "/", list, depth + 1);
      disk::remove_folder_in(dir, name, ignored);  // only when left empty
    } else if (!list || list->contains(rel)) {
      reached(InstallStep::removing);
      disk::remove_in(dir, name, ignored);
    }
  }
}

// Removes the folder if it is empty. The result is true only when the folder no longer exists and
// looking for it raised no error, so any file left inside makes it false.
bool gone(const disk::Folder& parent, const std::string& name) {
  std::error_code ec;
  disk::remove_folder_in(parent, name, ec);
  return !disk::kind_in(parent, name, ec) && !ec;
}

fw::Result<void> sync_below(const disk::Folder& dir, int depth) {
  auto names = names_in(dir);
  if (!names) return std::move(names).take_error();
  for (const auto& name : *names) {
    std::error_code ec;
    auto kind = disk::kind_in(dir, name, ec);
    // An entry gone between listing and looking is an error here, unlike in the other walks.
    if (!kind && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return fw::error(name + ": " + ec.message());
    if (*kind == disk::EntryKind::Link) continue;  // written with its folder
    std::optional<disk::Folder> sub;
    if (*kind == disk::EntryKind::Folder) {
      sub = disk::open_folder_in(dir, name, ec);
      if (!ec) disk::sync(*sub, ec);
    } else {
      disk::File f = disk::open_in(dir, name, disk::OpenMode{.read = true}, ec);
      if (!ec) disk::sync(f, ec);
    }
    // A file its owner may not read is written out with the whole file system instead.
    if (ec == std::errc::permission_denied) {
      std::error_code whole;
      disk::sync_file_system(dir, whole);
      if (!whole) continue;
    }
    // Reached with an error when the whole-file-system write also failed, or for any other error;
    // the entry's own error is returned.
    if (ec) return fw::error(name + ": " + ec.message());
    // Below kMaxDepth levels a folder is written out itself, but its contents are not.
    if (sub && depth < kMaxDepth)
      if (auto r = sync_below(*sub, depth + 1); !r) return r;
  }
  std::error_code ec;
  // The folder goes last, after its entries, so the names they hold in it are on the disk too.
  disk::sync(dir, ec);
  if (ec) return fw::error(ec.message());
  return {};
}

}  // namespace

fw::Result<FileList> read_file_list(const disk::Folder& folder) {
  // Folder by folder, never through a link.
  std::filesystem::path path{std::string(kFileListPath)};
  std::vector<std::string> names;
  for (const auto& part : path.parent_path()) names.push_back(part.string());
  std::error_code ec;
  disk::Folder dir = disk::open_folder_below(folder, names, ec);
  disk::File f;
  if (!ec) f = disk::open_in(dir, path.filename().string(), disk::OpenMode{.read = true}, ec);
  disk::Status st;
  if (!ec) st = disk::status_of(f, ec);
  // Any failure to reach or examine the list is reported as having no list.
  if (ec) return fw::error("it has no list of its files (" + path.string() + ")");
  // A list larger than kMaxListSize (1 << 20 bytes) is refused before anything is read.
  if (st.size > kMaxListSize) return damaged("it is too large");
  return parse_file_list(disk::read_up_to(f, static_cast<std::size_t>(st.size), ec));
}

fw::Result<std::optional<std::string>> first_unlisted(const disk::Folder& folder,
                                                      const FileList& list) {
  // The walk starts with an empty prefix, so the paths it reports are relative like the list's
  // own.
  return unlisted_below(folder, "", list, 0);
}

bool remove_listed(const disk::Folder& parent, const std::string& name, const FileList& list) {
  std::error_code ec;
  disk::Folder dir = disk::open_folder_in(parent, name, ec);
  if (!ec) {
    // The list goes last: a clean-up stopped before then still knows what it may remove.
    FileList others = list;
    bool listed = others.erase(std::string(kFileListPath)) > 0;
    remove_below(dir, "", &others, 0);
    if (listed) {
      // A second pass with only the list's path removes the list and then any folders left empty
      // by it.
      FileList self{std::string(kFileListPath)};
      remove_below(dir, "", &self, 0);
    }
  }
  // True only when the folder itself is gone; a single unlisted file keeps it in place.
  return gone(parent, name);
}

bool remove_whole(const disk::Folder& parent, const std::string& name) {
  std::error_code ec;
  disk::Folder dir = disk::open_folder_in(parent, name, ec);
  // With no list, every file below goes.
  if (!ec) remove_below(dir, "", nullptr, 0);
  return gone(parent, name);
}

fw::Result<void> sync_folder(const disk::Folder& folder) { return sync_below(folder, 0); }

#endif

}  // namespace tl::plugins::updater
