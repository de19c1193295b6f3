/*
 * Decides which file-system paths a caller may touch. Paths are split into a root text followed by
 * names. PathPattern compiles a pattern whose start may be a folder variable. It keeps the base
 * folder both with links resolved and as written, plus glob segments for the rest. PickedPaths
 * records, under a mutex, the paths picked for each document and grants fixed access to them.
 * FsScope::check tries deny patterns, then picks, then allow patterns, and returns the resolved
 * folder and the remaining names.
 */
#include "tl/acl/fs_scope.hpp"

#include <algorithm>
#include <deque>
#include <system_error>

#include "tl/fw/path_nul.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::acl {
namespace fs = std::filesystem;
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// The root ("/", "C:/") followed by the names below it.
std::vector<std::string> segments(const fs::path& p) {
  // Empty and "." parts are dropped, so "/a/./b" gives {"/", "a", "b"}. ".." is kept as a name.
  std::vector<std::string> out{path_text(p.root_path())};
  for (const auto& part : p.relative_path()) {
    auto s = path_text(part);
    if (!s.empty() && s != ".") out.push_back(std::move(s));
  }
  return out;
}

// On Windows, names compare with the ASCII letters A–Z folded to lowercase. Elsewhere they compare
// byte for byte.
bool same_part(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
#else
  return a == b;
#endif
}

}  // namespace

// On Windows the path is converted to UTF-8 and backslashes become slashes, so a root reads as
// "C:/" in every list of segments. Elsewhere the native bytes are returned.
std::string path_text(const fs::path& p) {
#ifdef _WIN32
  auto s = fw::path_to_utf8_lossy(p);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
#else
  return p.native();
#endif
}

// Resolves the path from the root one part at a time. "." is skipped, and ".." moves to the parent
// of what has been built so far. A link's target parts are put in front of the remaining parts.
// Traced: for "/a/l/b" with l pointing to "../c", out reaches "/a", pending becomes
// {"..","c","b"}, and the result is "/c/b". A part whose status cannot be read is kept as written.
fw::Result<fs::path> normalise_scope_path(std::string_view text) {
  if (text.empty()) return fw::error("empty path");
  if (fw::holds_nul(text)) return fw::error(std::string(fw::kPathHoldsNulText));
  const fs::path input = fw::path_from_utf8(text);
  if (!input.is_absolute()) return fw::error("path is not absolute");
  fs::path out = input.root_path();
  std::deque<fs::path> pending;
  for (const auto& part : input.relative_path()) pending.push_back(part);
  int links = 0;
  while (!pending.empty()) {
    fs::path part = std::move(pending.front());
    pending.pop_front();
    // A trailing separator yields an empty last part.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The parent of a root is the root itself, so ".." cannot climb above it.
      out = out.parent_path();
      continue;
    }
#ifdef _WIN32
    // Alternate data streams and device names are not paths a scope can grant.
    if (part.native().find(L':') != std::wstring::npos)
      return fw::error("unexpected \":\" in path");
#endif
    fs::path candidate = out / part;
    std::error_code ec;
    auto st = fs::symlink_status(candidate, ec);
    if (!ec && fs::is_symlink(st)) {
      // Counts every link followed in this call, so a loop of links ends in an error at the 41st
      // link.
      if (++links > kMaxLinks) return fw::error("too many levels of symbolic links");
      fs::path target = fs::read_symlink(candidate, ec);
      if (ec) return fw::error("cannot read link: " + ec.message());
      // A relative target resolves from the link's folder, because candidate was never assigned to
      // out.
      if (target.is_absolute()) out = target.root_path();
      std::deque<fs::path> next;
      for (const auto& t : target.relative_path()) next.push_back(t);
      pending.insert(pending.begin(), next.begin(), next.end());
      continue;
    }
    out = std::move(candidate);
  }
  return out;
}

// Splits the path as written without touching the disk, in the same form as segments, for matching
// against the named bases.
fw::Result<std::vector<std::string>> path_segments(std::string_view text) {
  if (text.empty()) return fw::error("empty path");
  if (fw::holds_nul(text)) return fw::error(std::string(fw::kPathHoldsNulText));
  const fs::path input = fw::path_from_utf8(text);
  if (!input.is_absolute()) return fw::error("path is not absolute");
  std::vector<std::string> out{path_text(input.root_path())};
  for (const auto& part : input.relative_path()) {
    auto s = path_text(part);
    if (s.empty() || s == ".") continue;
    // Nothing is resolved here, so where a ".." would lead cannot be checked.
    if (s == "..") return fw::error("\"..\" in path");
#ifdef _WIN32
    // Alternate data streams and device names are not paths a scope can grant.
    if (s.find(':') != std::string::npos) return fw::error("unexpected \":\" in path");
#endif
    out.push_back(std::move(s));
  }
  return out;
}

// A pattern starts with either a folder variable such as "$HOME", whose folder comes from dirs, or
// an absolute path, whose root alone is the base. Only the base is resolved on disk. The rest is
// split on "/" or "\"; "**" matches any number of names, and every other segment is compiled as a
// glob.
fw::Result<PathPattern> PathPattern::compile(std::string_view pattern, const BaseDirs& dirs) {
  auto bad = [&](const std::string& why) {
    return fw::error("invalid path pattern \"" + std::string(pattern) + "\": " + why);
  };
  PathPattern p;
  std::string_view rest = pattern;
  fs::path base;
  if (!rest.empty() && rest[0] == '$') {
    auto slash = rest.find('/');
    auto var = rest.substr(0, slash);
    // An empty dirs makes every variable unknown.
    auto dir = dirs ? dirs(var) : std::nullopt;
    if (!dir) return bad("unknown or unavailable folder " + std::string(var));
    if (!dir->is_absolute()) return bad("folder of " + std::string(var) + " is not absolute");
    // rest keeps its leading slash, which the loop below skips as an empty segment.
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    base = *dir;
  } else {
    const fs::path literal = fw::path_from_utf8(rest);
    if (!literal.is_absolute()) return bad("not absolute");
    base = literal.root_path();
    rest = rest.substr(path_text(literal.root_path()).size());
  }
  auto real = normalise_scope_path(path_text(base));
  if (!real) return bad(real.error());
  p.folder_ = *real;
  // Both the resolved and the written form of the base are kept, so a request naming the folder
  // through a link or by its real place can match.
  p.real_ = segments(*real);
  p.named_ = segments(base.lexically_normal());
  std::size_t pos = 0;
  // At the end, find gives npos, the last piece is taken, and pos passes the size, which stops the
  // loop.
  while (pos <= rest.size()) {
    auto end = rest.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rest.size();
    auto seg = rest.substr(pos, end - pos);
    pos = end + 1;
    if (seg.empty()) continue;
    // "." and ".." are never resolved in the rest, so they are refused here.
    if (seg == "." || seg == "..") return bad("dot segment");
    Segment s;
    if (seg == "**") {
      s.any_depth = true;
    } else {
      auto g = Glob::compile(seg);
      if (!g) return bad(g.error());
      s.glob = std::move(g).value();
    }
    p.rest_.push_back(std::move(s));
  }
  return p;
}

bool PathPattern::match_from(const std::vector<std::string>& parts, std::size_t part,
                             std::size_t seg) const {
  if (seg == rest_.size()) return part == parts.size();
  const auto& s = rest_[seg];
  if (s.any_depth) {
    for (std::size_t k = part; k <= parts.size(); ++k)
      if (match_from(parts, k, seg + 1)) return true;
    return false;
  }
  return part < parts.size() && s.glob->matches(parts[part]) &&
         match_from(parts, part + 1, seg + 1);
}

// The resolved base is tried first. Either way the target is the resolved folder plus the names
// after the matched base.
std::optional<FsTarget> PathPattern::match(const std::vector<std::string>& segments) const {
  for (const auto* base : {&real_, &named_}) {
    if (segments.size() < base->size()) continue;
    if (!std::equal(base->begin(), base->end(), segments.begin(), same_part)) continue;
    if (!match_from(segments, base->size(), 0)) continue;
    return FsTarget{folder_,
                    {segments.begin() + static_cast<std::ptrdiff_t>(base->size()), segments.end()}};
  }
  return std::nullopt;
}

std::string forbidden_path_text(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

// Keeps the path both as written and resolved. A path that fails either step is skipped without an
// error.
void PickedPaths::add(std::uint64_t document, PickKind kind, std::string_view path) {
  auto named = path_segments(path);
  auto real = normalise_scope_path(path);
  if (!named || !real) return;
  // A file is opened in its folder by its own name: a pick of a root has none.
  if (kind != PickKind::OpenFolder && !real->has_filename()) return;
  std::lock_guard lock(mutex_);
  picks_.push_back(Pick{document, kind, *real, std::move(named).value(), segments(*real)});
}

void PickedPaths::drop_document(std::uint64_t document) {
  std::lock_guard lock(mutex_);
  std::erase_if(picks_, [&](const Pick& p) { return p.document == document; });
}

// Only picks of the given document count, and the first one that covers `needs` wins. A picked
// folder grants meta and listing on itself, and reading too below it. An OpenFile pick grants meta
// and read, and any other kind grants meta and write, both only on the exact path. Folder pick
// "/d" with request "/d/x/y" gives depth 2 and returns /d resolved with {"x","y"}.
std::optional<FsTarget> PickedPaths::find(std::uint64_t document,
                                          const std::vector<std::string>& path,
                                          FsAccess needs) const {
  // The pick itself and, for a folder, what lies below it.
  auto below = [&](const std::vector<std::string>& pick) -> std::optional<std::size_t> {
    if (path.size() < pick.size() || !std::equal(pick.begin(), pick.end(), path.begin(), same_part))
      return std::nullopt;
    return path.size() - pick.size();
  };
  std::lock_guard lock(mutex_);
  for (const auto& p : picks_) {
    if (p.document != document) continue;
    auto depth = below(p.named);
    if (!depth) depth = below(p.real_segments);
    if (!depth) continue;
    if (p.kind == PickKind::OpenFolder) {
      const FsAccess granted = *depth == 0 ? FsAccess::Meta | FsAccess::List
                                           : FsAccess::Meta | FsAccess::List | FsAccess::Read;
      if (!covers(granted, needs)) continue;
      // The last depth names of the request are kept as written after the resolved pick.
      return FsTarget{p.real, {path.end() - static_cast<std::ptrdiff_t>(*depth), path.end()}};
    }
    const FsAccess granted = p.kind == PickKind::OpenFile ? FsAccess::Meta | FsAccess::Read
                                                          : FsAccess::Meta | FsAccess::Write;
    if (*depth != 0 || !covers(granted, needs)) continue;
    // A file is returned as its resolved folder plus its own name, which add made sure exists.
    return FsTarget{p.real.parent_path(), {path_text(p.real.filename())}};
  }
  return std::nullopt;
}

namespace {
// Entries that are not objects with a text "path", or whose pattern fails to compile, are dropped
// without an error.
std::vector<PathPattern> compile_paths(const std::vector<nlohmann::json>& entries,
                                       const BaseDirs& dirs) {
  std::vector<PathPattern> out;
  for (const auto& e : entries) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
    if (auto p = PathPattern::compile(e["path"].get<std::string>(), dirs))
      out.push_back(std::move(p).value());
  }
  return out;
}
}  // namespace

FsScope::FsScope(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                 const BaseDirs& dirs, std::shared_ptr<const PickedPaths> picked,
                 std::uint64_t document)
    : allow_(compile_paths(allow, dirs)),
      deny_(compile_paths(deny, dirs)),
      picked_(std::move(picked)),
      document_(document) {}

// Deny patterns come first and win over picks and allow patterns. A path that path_segments
// refuses, such as a relative one or one holding "..", is forbidden.
fw::Result<FsTarget> FsScope::check(std::string_view path, FsAccess needs) const {
  // Refused before any look at it, with a text that says why (the path itself would not show it).
  if (fw::holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  auto parts = path_segments(path);
  if (!parts) return fw::error(forbidden_path_text(path));
  for (const auto& d : deny_)
    if (d.match(*parts)) return fw::error(forbidden_path_text(path));
  // Only the picks weigh the access need. Deny and allow patterns match on the path alone.
  if (picked_) {
    if (auto target = picked_->find(document_, *parts, needs)) return *target;
  }
  for (const auto& a : allow_)
    if (auto target = a.match(*parts)) return *target;
  return fw::error(forbidden_path_text(path));
}

}  // namespace tl::acl
