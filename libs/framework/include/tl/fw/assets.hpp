#pragma once
// The embedded web application: files packed into the executable, brotli-compressed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::fw {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view mime;  // "text/html"
  std::span<const std::uint8_t> compressed;
  std::uint64_t size = 0;  // decompressed size
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<Asset> entries);
  // Finds the asset for a request path; "/" and "" mean "/index.html".
  std::optional<Asset> find(std::string_view path) const;
  std::size_t size() const { return entries_.size(); }
  const std::vector<Asset>& entries() const { return entries_; }

 private:
  std::vector<Asset> entries_;  // sorted by path
};

// Decompresses one asset; nullopt if the stored data is corrupt.
std::optional<std::string> decompress(const Asset& asset);

// Content type for a file name by its extension ("application/octet-stream" when unknown).
std::string_view mime_type_for(std::string_view path);

}  // namespace tl::fw
