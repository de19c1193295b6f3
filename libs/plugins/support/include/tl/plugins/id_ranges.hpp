#pragma once
// A set of ids kept as ranges of consecutive ids: documents go roughly in the order they came, so
// the ids of every document gone in a run take a few ranges, not one entry each. Not thread-safe.
#include <cstdint>
#include <map>

namespace tl::plugins {

class IdRanges {
 public:
  void insert(std::uint64_t id);
  bool contains(std::uint64_t id) const;
  std::size_t range_count() const { return ranges_.size(); }

 private:
  std::map<std::uint64_t, std::uint64_t> ranges_;  // first id -> last id, disjoint, not adjacent
};

}  // namespace tl::plugins
