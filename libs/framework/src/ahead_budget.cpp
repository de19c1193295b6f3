/*
 * Counts per document the bytes held for calls not yet made, under one mutex so any thread may
 * reserve and release; a document is forgotten once its count returns to zero.
 */
#include "tl/fw/ahead_budget.hpp"

#include <algorithm>

namespace tl::fw {

bool AheadBudget::reserve(std::uint64_t document_id, std::size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard lock(mutex_);
  auto it = held_.find(document_id);
  const std::size_t now = it == held_.end() ? 0 : it->second;
  // Tested by subtraction so the sum cannot overflow: with a limit of 8 and 5 held, 3 bytes fit
  // and 4 are refused.
  if (bytes > max_document_bytes_ - now) return false;
  held_[document_id] = now + bytes;
  return true;
}

void AheadBudget::release(std::uint64_t document_id, std::size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard lock(mutex_);
  auto it = held_.find(document_id);
  if (it == held_.end()) return;
  it->second -= std::min(bytes, it->second);
  if (it->second == 0) held_.erase(it);
}

std::size_t AheadBudget::held(std::uint64_t document_id) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(document_id);
  return it == held_.end() ? 0 : it->second;
}

std::string AheadBudget::refusal_text() const {
  return "the bytes sent ahead of calls not yet made would pass " +
         std::to_string(max_document_bytes_ >> 20) + " MiB, the most a page may hold";
}

}  // namespace tl::fw
