/*
 * Keeps each document's open resources under numeric ids and bounds how many of each kind one
 * document may hold. add, find, close and close_document share one mutex over the entries, the
 * per-document counts and the set of gone documents. Ids come from a counter that only grows, so a
 * closed id is not given out again. Resources leaving the table are moved into a local declared
 * before the lock guard, so their destructors run after the mutex is released.
 */
#include "tl/plugins/resource_table.hpp"

#include <algorithm>
#include <vector>

namespace tl::plugins {
namespace {

constexpr std::array<const char*, kResourceKinds> kKindNames{"files", "HTTP requests and responses",
                                                             "updates", "images"};

// Images hold no file descriptor, so the process's open-file limit does not bound them.
bool holds_descriptor(ResourceKind kind) { return kind != ResourceKind::Image; }

std::size_t index_of(ResourceKind kind) { return static_cast<std::size_t>(kind); }

std::string too_many_resources_text(ResourceKind kind, std::size_t most) {
  return std::string("too many ") + kKindNames[index_of(kind)] + " open: this page may hold " +
         std::to_string(most) + " at once; close one first";
}

}  // namespace

ResourceLimits ResourceLimits::within(std::optional<std::uint64_t> open_files) {
  ResourceLimits limits;
  if (!open_files) return limits;
  // The rest stays for the shell's own work: stores, the agent endpoint, the web engine.
  const std::uint64_t share = std::max<std::uint64_t>(*open_files / 8, 1);
  for (std::size_t i = 0; i < kResourceKinds; ++i)
    if (holds_descriptor(static_cast<ResourceKind>(i)))
      limits.most[i] = static_cast<std::size_t>(std::min<std::uint64_t>(limits.most[i], share));
  return limits;
}

std::string resource_not_found_text(std::uint64_t rid) {
  return "resource not found: " + std::to_string(rid);
}

fw::Result<std::uint64_t> ResourceTable::add(std::uint64_t document,
                                             std::shared_ptr<Resource> resource) {
  std::shared_ptr<Resource> refused;  // released after the lock
  std::lock_guard lock(mutex_);
  const auto kind = resource->kind();
  // A document passed to close_document stays in gone_, so a job finishing after it went cannot
  // add to it.
  if (gone_.contains(document)) {
    refused = std::move(resource);
    return fw::error("the page that asked for this has gone");
  }
  // operator[] creates a zeroed count row for a document seen for the first time.
  auto& held = held_[document][index_of(kind)];
  if (held >= limits_.of(kind)) {
    refused = std::move(resource);
    return fw::error(too_many_resources_text(kind, limits_.of(kind)));
  }
  ++held;
  auto rid = next_++;
  entries_.emplace(rid, Entry{document, std::move(resource)});
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint64_t document, std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  // Another document's id answers as if it did not exist.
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
  auto counts = held_.find(document);
  // An entry's document always has a count row here: add creates it, and a row is erased only when
  // all its counts are zero or by close_document, which also drops the document's entries.
  --counts->second[index_of(gone->kind())];
  // A document with nothing left open drops its row.
  if (std::all_of(counts->second.begin(), counts->second.end(), [](auto n) { return n == 0; }))
    held_.erase(counts);
  return {};
}

void ResourceTable::close_document(std::uint64_t document) {
  std::vector<std::shared_ptr<Resource>> gone;  // released after the lock
  std::lock_guard lock(mutex_);
  gone_.insert(document);
  held_.erase(document);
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
