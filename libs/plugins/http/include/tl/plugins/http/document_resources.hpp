#pragma once
// Resources handed to pages by id: each belongs to the document that made it, is found only by that
// document, and goes when the document goes. Ids are positive and never reused in a run. Any
// thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tl::plugins {

inline std::string resource_not_found_text(std::uint64_t rid) {
  return "resource not found: " + std::to_string(rid);
}

template <class T>
class DocumentResources {
 public:
  std::uint64_t add(std::uint64_t document, std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    std::uint64_t rid = next_++;
    entries_[rid] = Entry{document, std::move(value)};
    return rid;
  }
  // Null when the id is unknown or belongs to another document.
  std::shared_ptr<T> get(std::uint64_t document, std::uint64_t rid) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    return it == entries_.end() || it->second.document != document ? nullptr : it->second.value;
  }
  std::shared_ptr<T> take(std::uint64_t document, std::uint64_t rid) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.document != document) return nullptr;
    auto value = std::move(it->second.value);
    entries_.erase(it);
    return value;
  }
  // Removes everything of `document`; the caller releases the values outside the table's lock.
  std::vector<std::shared_ptr<T>> take_document(std::uint64_t document) {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<T>> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.document == document) {
        out.push_back(std::move(it->second.value));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::uint64_t document = 0;
    std::shared_ptr<T> value;
  };
  mutable std::mutex mu_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
};

}  // namespace tl::plugins
