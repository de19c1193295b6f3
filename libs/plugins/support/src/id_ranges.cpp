/*
 * Stores ids as disjoint, non-adjacent ranges keyed by first id; insert merges a new id into the
 * ranges beside it.
 */
#include "tl/plugins/id_ranges.hpp"

#include <iterator>

namespace tl::plugins {

bool IdRanges::contains(std::uint64_t id) const {
  // The last range starting at or below id is the only one that can hold it.
  auto it = ranges_.upper_bound(id);
  if (it == ranges_.begin()) return false;
  return (--it)->second >= id;
}

void IdRanges::insert(std::uint64_t id) {
  if (contains(id)) return;
  auto next = ranges_.upper_bound(id);
  const bool joins_next = next != ranges_.end() && next->first == id + 1;
  if (next != ranges_.begin()) {
    auto before = std::prev(next);
    if (before->second + 1 == id) {
      // Example: with 1–3 and 5–7, inserting 4 extends 1–3 to 1–7 and erases 5–7.
      before->second = joins_next ? next->second : id;
      if (joins_next) ranges_.erase(next);
      return;
    }
  }
  if (joins_next) {
    const auto last = next->second;
    ranges_.erase(next);
    ranges_.emplace(id, last);
    return;
  }
  ranges_.emplace(id, id);
}

}  // namespace tl::plugins
