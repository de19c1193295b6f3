#include "tl/plugins/updater/file_list.hpp"

#include <filesystem>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tl/plugins/updater/install_seams.hpp"
#include "unique_fd.hpp"
#endif

namespace tl::plugins::updater {
namespace {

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
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    std::size_t seg = 0;
    while (seg <= line.size()) {
      auto slash = line.find('/', seg);
      if (slash == std::string_view::npos) slash = line.size();
      auto part = line.substr(seg, slash - seg);
      if (part.empty() || part == "." || part == ".." ||
          part.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
        return damaged("\"" + std::string(line) + "\" is not a path inside the folder");
      seg = slash + 1;
    }
    out.emplace(line);
  }
  if (out.empty()) return damaged("it names no file");
  return out;
}

#ifndef _WIN32

namespace {

// The names in a folder, without "." and "..".
fw::Result<std::vector<std::string>> names_in(int dir_fd) {
  int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return fw::error(std::strerror(errno));
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return fw::error(std::strerror(errno));
  }
  ::rewinddir(d);
  std::vector<std::string> out;
  while (auto* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());  // the same entry is named first every time
  return out;
}

// Whether some listed file lies below the folder `rel` ("share/icons").
bool leads_to_listed(const FileList& list, const std::string& rel) {
  auto prefix = rel + "/";
  auto it = list.lower_bound(prefix);
  return it != list.end() && it->compare(0, prefix.size(), prefix) == 0;
}

fw::Result<std::optional<std::string>> unlisted_below(int dir_fd, const std::string& prefix,
                                                      const FileList& list, int depth) {
  auto names = names_in(dir_fd);
  if (!names) return std::move(names).take_error();
  for (const auto& name : *names) {
    std::string rel = prefix + name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
    if (!S_ISDIR(st.st_mode)) {
      if (!list.contains(rel)) return std::optional<std::string>(rel);
      continue;
    }
    if (!leads_to_listed(list, rel) || depth >= kMaxDepth)
      return std::optional<std::string>(rel + "/");
    UniqueFd sub = open_folder_at(dir_fd, name.c_str());
    if (sub.fd < 0) return std::optional<std::string>(rel + "/");
    auto found = unlisted_below(sub.fd, rel + "/", list, depth + 1);
    if (!found || *found) return found;
  }
  return std::optional<std::string>();
}

// Removes below the folder the files `list` names (every file when there is no list) and then the
// folders left empty. Links are removed, never followed.
void remove_below(int dir_fd, const std::string& prefix, const FileList* list, int depth) {
  auto names = names_in(dir_fd);
  if (!names) return;
  for (const auto& name : *names) {
    std::string rel = prefix + name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxDepth) continue;
      UniqueFd sub = open_folder_at(dir_fd, name.c_str());
      if (sub.fd < 0) continue;
      remove_below(sub.fd, rel + "/", list, depth + 1);
      (void)::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);  // only when left empty
    } else if (!list || list->contains(rel)) {
      reached(InstallStep::removing);
      (void)::unlinkat(dir_fd, name.c_str(), 0);
    }
  }
}

bool gone(int parent_fd, const std::string& name) {
  ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
  struct stat st {};
  return ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

fw::Result<void> sync_below(int dir_fd, int depth) {
  auto names = names_in(dir_fd);
  if (!names) return std::move(names).take_error();
  for (const auto& name : *names) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return fw::error(name + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) continue;  // written with its folder
    UniqueFd f(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file its owner may not read is written out with the whole file system instead.
    if (f.fd < 0 && errno == EACCES && ::syncfs(dir_fd) == 0) continue;
    if (f.fd < 0 || ::fsync(f.fd) != 0) return fw::error(name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode) && depth < kMaxDepth)
      if (auto r = sync_below(f.fd, depth + 1); !r) return r;
  }
  if (::fsync(dir_fd) != 0) return fw::error(std::strerror(errno));
  return {};
}

}  // namespace

fw::Result<FileList> read_file_list(int folder_fd) {
  // Folder by folder, never through a link.
  std::filesystem::path path{std::string(kFileListPath)};
  UniqueFd dir = open_folder_below(folder_fd, path.parent_path());
  UniqueFd f(dir.fd < 0 ? -1
                        : ::openat(dir.fd, path.filename().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fw::error("it has no list of its files (" + path.string() + ")");
  if (st.st_size > static_cast<off_t>(kMaxListSize)) return damaged("it is too large");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return parse_file_list(text);
}

fw::Result<std::optional<std::string>> first_unlisted(int folder_fd, const FileList& list) {
  return unlisted_below(folder_fd, "", list, 0);
}

bool remove_listed(int parent_fd, const std::string& name, const FileList& list) {
  UniqueFd dir = open_folder_at(parent_fd, name.c_str());
  if (dir.fd >= 0) {
    // The list goes last: a clean-up stopped before then still knows what it may remove.
    FileList others = list;
    bool listed = others.erase(std::string(kFileListPath)) > 0;
    remove_below(dir.fd, "", &others, 0);
    if (listed) {
      FileList self{std::string(kFileListPath)};
      remove_below(dir.fd, "", &self, 0);
    }
  }
  return gone(parent_fd, name);
}

bool remove_whole(int parent_fd, const std::string& name) {
  UniqueFd dir = open_folder_at(parent_fd, name.c_str());
  if (dir.fd >= 0) remove_below(dir.fd, "", nullptr, 0);
  return gone(parent_fd, name);
}

fw::Result<void> sync_folder(int folder_fd) { return sync_below(folder_fd, 0); }

#endif

}  // namespace tl::plugins::updater
