#pragma once
// Path scopes of the file-system plugin. Patterns begin with a base-directory variable
// ("$APPLOCALDATA/agent-saves/**"); "*" matches within one path segment, "**" as a whole segment
// any number of segments. A call's path is matched as it is written, "." and repeated separators
// aside; a ".." is refused. An allowed path comes back as the folder it is trusted below (the
// variable's folder, or the folder of what a dialog picked) and the names under it, for the
// plugin to open one by one without following any link: nothing is resolved by name here, so
// nothing can be swapped between this check and the use.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/acl/glob.hpp"
#include "tl/fw/paths.hpp"
#include "tl/fw/result.hpp"

namespace tl::acl {

// Answers the folder of a base-directory variable ("$APPLOCALDATA"), or none.
using BaseDirs = std::function<std::optional<std::filesystem::path>(std::string_view variable)>;

// The base-directory variables through the application's folders.
BaseDirs base_dirs_of(const fw::Paths& paths);

// A path as the text the scope reads and hands on: its bytes on POSIX systems, UTF-8 with "/" on
// Windows (never std::filesystem's narrow form, which is in the code page there).
std::string path_text(const std::filesystem::path& path);

// The absolute path with ".", "..", repeated separators and every symbolic link resolved. Fails
// for a relative path, an empty one, one holding a NUL character, or a loop of links. For the
// paths this process trusts (the base folders, what the user picked), never for a call's path.
fw::Result<std::filesystem::path> normalise_scope_path(std::string_view path);

// A call's path as written, split: the root ("/", "C:/") and then each name, with "." and
// repeated separators dropped. Fails for a relative or empty path, a NUL character, a ".." and
// on Windows a ":" in a name (an alternate data stream or a device).
fw::Result<std::vector<std::string>> path_segments(std::string_view path);

// What a file-system call does with its path. A dialog's pick allows only some of these.
enum class FsAccess : unsigned {
  Meta = 1,        // whether it exists
  List = 2,        // a folder's entries
  Read = 4,        // a file's bytes
  Write = 8,       // create, write, append, truncate
  MakeFolder = 16  // create a folder
};
constexpr FsAccess operator|(FsAccess a, FsAccess b) {
  return static_cast<FsAccess>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool covers(FsAccess granted, FsAccess needed) {
  return (static_cast<unsigned>(granted) & static_cast<unsigned>(needed)) ==
         static_cast<unsigned>(needed);
}

// Where an allowed call acts: `folder` as it is named (trusted: links on its way are the user's
// own), then each of `names` as a plain entry of the one before, never through a link.
struct FsTarget {
  std::filesystem::path folder;
  std::vector<std::string> names;  // empty: the folder itself
  bool operator==(const FsTarget&) const = default;
};

class PathPattern {
 public:
  // Fails for an unknown or unavailable variable, a relative pattern without one, "." or ".."
  // segments, or a segment glob that does not compile.
  static fw::Result<PathPattern> compile(std::string_view pattern, const BaseDirs& dirs);
  // The target when `segments` (from path_segments) lie below the pattern's folder, as named or
  // with its links resolved, and the rest matches.
  std::optional<FsTarget> match(const std::vector<std::string>& segments) const;

 private:
  std::filesystem::path folder_;    // the variable's folder, links resolved
  std::vector<std::string> real_;   // its segments
  std::vector<std::string> named_;  // the segments of the folder as the variable names it
  struct Segment {
    bool any_depth = false;  // "**"
    std::optional<Glob> glob;
  };
  std::vector<Segment> rest_;
  bool match_from(const std::vector<std::string>& parts, std::size_t part, std::size_t seg) const;
};

std::string forbidden_path_text(std::string_view path);

// What the user picked in a dialog, and so what the page may do there.
enum class PickKind {
  OpenFile,    // that file may be read
  SaveFile,    // that path may be written (created, replaced, appended to, truncated)
  OpenFolder,  // that folder and everything below it may be listed and read
};

// The picks of each document: each lasts until its document goes away (a reload, a navigation, a
// renderer that died), never beyond. Any thread.
class PickedPaths {
 public:
  // Records a pick of `document` with its links resolved now, as the user meant it; a path that
  // cannot be resolved is not recorded.
  void add(std::uint64_t document, PickKind kind, std::string_view path);
  // Forgets every pick of a document that went away.
  void drop_document(std::uint64_t document);
  // Where `segments` lead within a pick of `document` that allows `needs`, if any.
  std::optional<FsTarget> find(std::uint64_t document, const std::vector<std::string>& segments,
                               FsAccess needs) const;

 private:
  struct Pick {
    std::uint64_t document;
    PickKind kind;
    std::filesystem::path real;  // links resolved when it was picked
    std::vector<std::string> named, real_segments;
  };
  mutable std::mutex mutex_;
  std::vector<Pick> picks_;
};

// The scope a file-system call of one document carries: the grant's `path` entries plus that
// document's picks.
class FsScope {
 public:
  FsScope(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
          const BaseDirs& dirs, std::shared_ptr<const PickedPaths> picked = nullptr,
          std::uint64_t document = 0);
  // Where to act when `path` is allowed for `needs` (and not denied), else the refusal
  // "forbidden path: {path}"; a path holding a NUL character is refused with fw::kPathHoldsNulText.
  fw::Result<FsTarget> check(std::string_view path, FsAccess needs) const;

 private:
  std::vector<PathPattern> allow_, deny_;
  std::shared_ptr<const PickedPaths> picked_;
  std::uint64_t document_;
};

}  // namespace tl::acl
