#pragma once
// Path scopes of the file-system plugin. Patterns begin with a base-directory variable
// ("$APPLOCALDATA/agent-saves/**"); "*" matches within one path segment, "**" as a whole segment
// any number of segments. A call's path is matched in its normalised absolute form, with every
// symbolic link followed (dangling ones too), so "..", repeated separators and links cannot step
// outside the scope.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The absolute path with ".", "..", repeated separators and every symbolic link resolved. Fails
// for a relative path, an empty one, one holding a NUL character, or a loop of links.
fw::Result<std::filesystem::path> normalise_scope_path(std::string_view path);

class PathPattern {
 public:
  // Fails for an unknown or unavailable variable, a relative pattern without one, "." or ".."
  // segments, or a segment glob that does not compile.
  static fw::Result<PathPattern> compile(std::string_view pattern, const BaseDirs& dirs);
  // `path` must come from normalise_scope_path.
  bool matches(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> base_;  // literal segments of the resolved folder
  struct Segment {
    bool any_depth = false;  // "**"
    std::optional<Glob> glob;
  };
  std::vector<Segment> rest_;
  bool match_from(const std::vector<std::string>& parts, std::size_t part, std::size_t seg) const;
};

std::string forbidden_path_text(std::string_view path);

// Files picked by the user in an open or save dialog: reachable, exactly that path, until the
// process ends. Any thread.
class PickedPaths {
 public:
  // Records the normalised form of `path`; a path that cannot be normalised is not recorded.
  void add(std::string_view path);
  bool contains(const std::filesystem::path& normalised) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

// The scope a file-system call carries: the grant's `path` entries plus the picked files.
class FsScope {
 public:
  FsScope(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
          const BaseDirs& dirs, std::shared_ptr<const PickedPaths> picked = nullptr);
  // The normalised path to operate on when allowed (and not denied), else the refusal
  // "forbidden path: {path}"; a path holding a NUL character is refused with fw::kPathHoldsNulText.
  fw::Result<std::filesystem::path> check(std::string_view path) const;

 private:
  std::vector<PathPattern> allow_, deny_;
  std::shared_ptr<const PickedPaths> picked_;
};

}  // namespace tl::acl
