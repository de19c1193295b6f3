#pragma once
// Resources a page holds by id (file handles, line readers, images, HTTP requests and responses,
// updates): positive integers, never reused in a run, each owned by the document that made it.
// Another document's id is as unknown as a closed one. Any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tl/fw/args.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins {

// Base of everything a table holds; what it frees happens in the destructor, when the last user
// (a running job may still hold one) lets go.
class Resource {
 public:
  virtual ~Resource() = default;
};

std::string resource_not_found_text(std::uint64_t rid);  // "resource not found: {rid}"

class ResourceTable {
 public:
  std::uint64_t add(std::uint64_t document, std::shared_ptr<Resource> resource);

  // The resource `rid` of `document` when it is a T, else "resource not found: {rid}".
  template <class T>
  fw::Result<std::shared_ptr<T>> get(std::uint64_t document, std::uint64_t rid) const {
    auto r = std::dynamic_pointer_cast<T>(find(document, rid));
    if (!r) return fw::error(resource_not_found_text(rid));
    return r;
  }
  // The same for the id a command's arguments name as "rid" (an argument error when they name
  // none); `rid_out`, when given, receives the id.
  template <class T>
  fw::Result<std::shared_ptr<T>> get(std::uint64_t document, const fw::Args& args,
                                     std::uint64_t* rid_out = nullptr) const {
    auto rid = args.u64("rid");
    if (!rid) return std::move(rid).take_error();
    if (rid_out) *rid_out = *rid;
    return get<T>(document, *rid);
  }

  // Removes `rid` of `document`; fails as above when it is not there.
  fw::Result<void> close(std::uint64_t document, std::uint64_t rid);
  // Removes every resource of `document`.
  void close_document(std::uint64_t document);
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::uint64_t document, std::uint64_t rid) const;

  struct Entry {
    std::uint64_t document;
    std::shared_ptr<Resource> resource;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace tl::plugins
