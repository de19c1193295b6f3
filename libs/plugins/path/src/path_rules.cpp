/*
 * Applies path rules to text alone: no file system is touched. root_of splits off a path's root
 * and tells whether it is absolute, and split breaks the rest into names with empty parts dropped.
 * normalize rebuilds a path from those pieces, and join and resolve concatenate parts and then
 * normalise. dirname and basename walk back from the end past the trailing separators removed by
 * strip_trailing, never into the root, and extname reads the name basename gives.
 */
#include "tl/plugins/path_rules.hpp"

namespace tl::plugins::path {
namespace {

bool is_sep(char c, Style style) { return c == '/' || (style == Style::Windows && c == '\\'); }
char sep(Style style) { return style == Style::Windows ? '\\' : '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The root of a path: "/" ; on Windows "C:\", "C:", "\", or "\\server\share\".
struct Root {
  // Ends in a separator when absolute, e.g. "C:\", so names can be appended directly.
  std::string text;    // as it is written back ("\" separators on Windows)
  std::size_t length;  // characters of the input it takes
  bool absolute;
};

// Examples on Windows: "C:\x" gives {"C:\", 3, true}, "C:x" gives {"C:", 2, false} and "\x" gives
// {"\", 1, false}. A Posix path is rooted only by a leading "/".
Root root_of(std::string_view p, Style style) {
  if (style == Style::Posix) {
    if (!p.empty() && p[0] == '/') return {"/", 1, true};
    return {"", 0, false};
  }
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
    std::string drive(p.substr(0, 2));
    if (p.size() >= 3 && is_sep(p[2], style)) return {drive + "\\", 3, true};
    return {drive, 2, false};  // drive-relative: "C:name"
  }
  if (p.size() >= 2 && is_sep(p[0], style) && is_sep(p[1], style)) {
    // \\server\share\ : both names belong to the root.
    std::size_t i = 2;
    std::string out = "\\\\";
    // Takes at most two names, each followed by its run of separators. A bare "\\" ends with no
    // names and is still counted absolute.
    for (int names = 0; names < 2; ++names) {
      std::size_t start = i;
      while (i < p.size() && !is_sep(p[i], style)) ++i;
      if (i == start) break;
      out.append(p.substr(start, i - start));
      out.push_back('\\');
      while (i < p.size() && is_sep(p[i], style)) ++i;
    }
    return {out, i, true};
  }
  if (!p.empty() && is_sep(p[0], style)) return {"\\", 1, false};  // rooted on the current drive
  return {"", 0, false};
}

std::vector<std::string_view> split(std::string_view p, Style style) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_sep(p[i], style)) ++i;
    std::size_t start = i;
    while (i < p.size() && !is_sep(p[i], style)) ++i;
    if (i > start) out.push_back(p.substr(start, i - start));
  }
  return out;
}

std::string_view strip_trailing(std::string_view p, Style style) {
  auto root = root_of(p, style);
  while (p.size() > root.length && is_sep(p.back(), style)) p.remove_suffix(1);
  return p;
}

}  // namespace

bool is_absolute(std::string_view p, Style style) { return root_of(p, style).absolute; }

std::string normalize(std::string_view p, Style style) {
  auto root = root_of(p, style);
  std::vector<std::string_view> kept;
  for (auto part : split(p.substr(root.length), style)) {
    if (part == ".") continue;
    // Trace "a/../../b": the first ".." pops "a"; the second finds nothing to pop and no root, so
    // it is kept; the result is "../b". On "/../a" the root absorbs it and the result is "/a".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (root.text.empty()) {
        kept.push_back(part);  // above a relative start: kept
      }                        // above a root: dropped
      continue;
    }
    kept.push_back(part);
  }
  // The root text already carries its separator, or none for a drive-relative "c:", so the names
  // follow it directly.
  std::string out = root.text;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back(sep(style));
    out.append(kept[i]);
  }
  if (out.empty()) return ".";
  return out;
}

// A later absolute part gets no special treatment: {"a", "/b"} becomes "a//b" and normalises to
// "a/b".
std::string join(const std::vector<std::string>& parts, Style style) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(sep(style));
    joined.append(part);
  }
  return normalize(joined, style);
}

// Trace {"/x", "y", "/z", "w"}: from the right, "w", then "/z/w", which is absolute, so the
// earlier parts and cwd are ignored.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd, Style style) {
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + sep(style) + out;
    if (is_absolute(*it, style)) return normalize(out, style);
  }
  std::string full(cwd);
  if (!out.empty()) full = full + sep(style) + out;
  return normalize(full, style);
}

// Trace "/a/b/": trimmed to "/a/b", the walk back stops after "/a/", the separators are stepped
// over and "/a" is normalised. For "C:\y" the walk reaches the root, so the root "C:\" is the
// answer.
std::string dirname(std::string_view p, Style style) {
  auto root = root_of(p, style);
  auto s = strip_trailing(p, style);
  if (s.size() <= root.length) return root.text.empty() ? "." : root.text;
  std::size_t i = s.size();
  while (i > root.length && !is_sep(s[i - 1], style)) --i;
  if (i <= root.length) return root.text.empty() ? "." : root.text;
  while (i > root.length && is_sep(s[i - 1], style)) --i;
  // Reached when only separators lie between the root and the last name, e.g. Posix "//a" gives
  // "/".
  if (i <= root.length) return root.text;
  return normalize(s.substr(0, i), style);
}

std::string basename(std::string_view p, std::string_view ext, Style style) {
  auto root = root_of(p, style);
  auto s = strip_trailing(p, style);
  if (s.size() <= root.length) return "";
  std::size_t i = s.size();
  while (i > root.length && !is_sep(s[i - 1], style)) --i;
  std::string name(s.substr(i));
  // The suffix is cut only when the name is longer than it, so "/a/.vemb" with ".vemb" keeps
  // ".vemb".
  if (!ext.empty() && name.size() > ext.size() &&
      name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  return name;
}

std::string extname(std::string_view p, Style style) {
  auto name = basename(p, {}, style);
  auto dot = name.rfind('.');
  // A dot at 0 means a leading dot such as ".bashrc", and ".." is a name, so neither gives an
  // extension. "a." gives ".".
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot);
}

}  // namespace tl::plugins::path
