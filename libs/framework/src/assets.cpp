/*
 * Keeps a table of assets sorted by path so that lookups can use binary search, and maps a path's
 * extension to a MIME type. Unknown, missing or directory-level extensions all map to
 * application/octet-stream.
 */
#include "tl/fw/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tl::fw {

AssetTable::AssetTable(std::vector<Asset> entries) : entries_(std::move(entries)) {
  // find depends on this order. If two entries share a path, which one find returns is
  // unspecified.
  std::sort(entries_.begin(), entries_.end(),
            [](const Asset& a, const Asset& b) { return a.path < b.path; });
}

std::optional<Asset> AssetTable::find(std::string_view path) const {
  // An empty path or the root path is served as /index.html.
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  // lower_bound only gives the first entry that is not less than the path, so an exact match is
  // still checked.
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return *it;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain"},
      {".onnx", "application/octet-stream"},
      {".xml", "application/xml"},
      {".webmanifest", "application/manifest+json"},
      {".csv", "text/csv"},
  }};
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // The extension comes only from the last path segment. For "/a.b/c" the dot falls before the
  // slash, so the result is octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // The extension keeps its dot and is lowercased, so ".PNG" matches ".png".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, t] : kTypes)
    if (e == ext) return t;
  return "application/octet-stream";
}

}  // namespace tl::fw
