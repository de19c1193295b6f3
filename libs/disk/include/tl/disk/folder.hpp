#pragma once
// An open folder, and what is done to the entries in it by name: each name is one plain entry of
// the folder (or "." for the folder itself), looked up relative to the open folder, never through
// a link. Blocking: call from a pool thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tl/disk/file.hpp"
#include "tl/disk/refusal.hpp"

namespace tl::disk {

// POSIX systems look names up relative to the folder's descriptor. Windows documents no such
// lookup: there a folder holds itself and every folder between it and the trusted one open
// without delete sharing, so that none of them can be renamed or replaced while it is in use, and
// carries its final path; names are joined to that path and every open is checked against it.
class Folder {
 public:
  Folder() = default;
#ifdef _WIN32
  // The open folder and, through `above`, those it was reached through.
  struct Pin {
    File file;
    std::shared_ptr<const Pin> above;
  };
  Folder(std::shared_ptr<const Pin> pin, std::wstring path)
      : pin_(std::move(pin)), path_(std::move(path)) {}
  const File& file() const { return pin_->file; }
  const std::shared_ptr<const Pin>& pin() const { return pin_; }
  // "\\?\C:\…", as the system names the open folder.
  const std::wstring& path() const { return path_; }
  bool valid() const { return pin_ && file().valid(); }
#else
  explicit Folder(File file) : file_(std::move(file)) {}
  const File& file() const { return file_; }
  bool valid() const { return file_.valid(); }
#endif

 private:
#ifdef _WIN32
  std::shared_ptr<const Pin> pin_;
  std::wstring path_;
#else
  File file_;
#endif
};

// True for a name that stays in its folder: not empty, not "." or "..", no separator, no NUL (and
// on Windows no ":", which names a file's alternate stream).
bool plain_name(std::string_view name);

struct OpenMode {
  enum class Create { No, IfMissing, New };
  bool read = false, write = false, append = false, truncate = false;
  Create create = Create::No;
  // With Create::New on POSIX systems: the new file's permission bits exactly, the umask aside
  // (as for a file that takes another's place); none gives 0666 less the umask. Windows gives a
  // new file the rights its folder hands down.
  std::optional<unsigned> permissions;
  bool writes() const { return write || append || truncate || create != Create::No; }
};

// Opens `name` as a regular file. Refused: a link (Refusal::symbolic_link), anything that is not
// a regular file (Refusal::not_regular: opened without waiting, so a FIFO never holds the thread),
// a folder (the system's "is a directory"), and for writing a file with more than one link
// (Refusal::several_links). `truncate` empties the file only once it passed every check.
File open_in(const Folder& folder, const std::string& name, const OpenMode& mode,
             std::error_code& ec);

// Opens the folder `name` ("." for `folder` itself); a link is refused.
Folder open_folder_in(const Folder& folder, const std::string& name, std::error_code& ec);

// Opens the folder that `names` (plain names; none for `folder` itself) lead to below `folder`,
// in one lookup where the system has one: a link on the way is refused (Refusal::symbolic_link).
Folder open_folder_below(const Folder& folder, std::span<const std::string> names,
                         std::error_code& ec);

enum class EntryKind { File, Folder, Link, Other };
struct Entry {
  std::string name;
  EntryKind kind;
};
// The folder's entries, without "." and "..", each told as what it is itself (a link as a link);
// none of them is opened.
std::vector<Entry> list(const Folder& folder, std::error_code& ec);

// What `name` itself is, or none when there is no such entry.
std::optional<EntryKind> kind_in(const Folder& folder, const std::string& name,
                                 std::error_code& ec);

// The permission bits of `name` itself, or none when there is no such entry. Windows keeps no such
// bits: none there.
std::optional<unsigned> permissions_in(const Folder& folder, const std::string& name,
                                       std::error_code& ec);

// Makes the folder `name`, never through a link: an entry of that name, a link included, fails
// with the system's "file exists". `permissions` less the umask on POSIX systems; Windows gives it
// the rights its folder hands down.
void make_folder_in(const Folder& folder, const std::string& name, std::error_code& ec,
                    unsigned permissions = 0777);
// Renames `from` to `to` in the same folder, replacing a file named `to`.
void rename_in(const Folder& folder, const std::string& from, const std::string& to,
               std::error_code& ec);
// Renames `from` to `to` in the same folder only while there is no `to`: else "file exists".
void move_in(const Folder& folder, const std::string& from, const std::string& to,
             std::error_code& ec);
// Swaps the entries `a` and `b` of the folder in one step, so that each name always names one of
// the two. Where the system or the file system cannot, "operation not supported" (or the system's
// own error): Windows has no such step.
void exchange_in(const Folder& folder, const std::string& a, const std::string& b,
                 std::error_code& ec);
// Removes the file or link `name` (a link itself, never what it names).
void remove_in(const Folder& folder, const std::string& name, std::error_code& ec);
// Removes the folder `name` when it is empty; never the folder a link leads to.
void remove_folder_in(const Folder& folder, const std::string& name, std::error_code& ec);

// Writes the folder's entries (which names it holds) out to the disk, so that a rename or a removal
// in it outlasts a power cut. Windows writes out no folder alone: "operation not supported" there.
void sync(const Folder& folder, std::error_code& ec);

// Opens the file at `path` for reading, links followed, without waiting on a FIFO or device and
// refusing anything that is not a regular file (a folder with the system's "is a directory", on
// Windows its "access denied").
// For files whose whole path is trusted, such as the stores' own.
File open_regular(const std::filesystem::path& path, std::error_code& ec);

}  // namespace tl::disk
