#include "tl/plugins/resource_table.hpp"

#include <vector>

namespace tl::plugins {

std::string resource_not_found_text(std::uint64_t rid) {
  return "resource not found: " + std::to_string(rid);
}

std::uint64_t ResourceTable::add(std::uint64_t document, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  auto rid = next_++;
  entries_.emplace(rid, Entry{document, std::move(resource)});
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint64_t document, std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.document != document) return nullptr;
  return it->second.resource;
}

fw::Result<void> ResourceTable::close(std::uint64_t document, std::uint64_t rid) {
  std::shared_ptr<Resource> gone;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.document != document)
    return fw::error(resource_not_found_text(rid));
  gone = std::move(it->second.resource);
  entries_.erase(it);
  return {};
}

void ResourceTable::close_document(std::uint64_t document) {
  std::vector<std::shared_ptr<Resource>> gone;  // released after the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.document == document) {
      gone.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tl::plugins
