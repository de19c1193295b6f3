#pragma once
// Resources a page holds by id (file handles, line readers, images, HTTP requests and responses,
// updates): positive integers, never reused in a run, each owned by the document that made it.
// Another document's id is as unknown as a closed one. A document holds a bounded number of each
// kind, so that no page can use up the descriptors or memory the shell's own work needs. Any
// thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tl/fw/args.hpp"
#include "tl/fw/result.hpp"
#include "tl/plugins/id_ranges.hpp"

namespace tl::plugins {

// What a resource holds, for the limits: a file or line reader and an HTTP request or response
// each hold a descriptor, an update may hold its downloaded file, an image only memory.
enum class ResourceKind : std::size_t { File, Fetch, Update, Image };
inline constexpr std::size_t kResourceKinds = 4;

// Base of everything a table holds; what it frees happens in the destructor, when the last user
// (a running job may still hold one) lets go.
class Resource {
 public:
  explicit Resource(ResourceKind kind) : kind_(kind) {}
  virtual ~Resource() = default;
  ResourceKind kind() const { return kind_; }

 private:
  const ResourceKind kind_;
};

// How many of each kind one document may hold at once.
struct ResourceLimits {
  std::array<std::size_t, kResourceKinds> most{1024, 256, 16, 16};  // in the order of the kinds

  std::size_t of(ResourceKind kind) const { return most[static_cast<std::size_t>(kind)]; }
  // The defaults, each kind that holds descriptors at most an eighth of `open_files`, the
  // process's limit of open descriptors (none: no such limit).
  static ResourceLimits within(std::optional<std::uint64_t> open_files);
};

std::string resource_not_found_text(std::uint64_t rid);  // "resource not found: {rid}"

class ResourceTable {
 public:
  explicit ResourceTable(ResourceLimits limits = {}) : limits_(limits) {}

  // The new id; fails with the limit's text when `document` holds its most of this kind, and
  // for a document that has gone (a job of it that finished late), whose ids nobody would close.
  fw::Result<std::uint64_t> add(std::uint64_t document, std::shared_ptr<Resource> resource);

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
  // Removes every resource of `document`, which has gone: it gets no new ones.
  void close_document(std::uint64_t document);
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::uint64_t document, std::uint64_t rid) const;

  struct Entry {
    std::uint64_t document;
    std::shared_ptr<Resource> resource;
  };
  using Counts = std::array<std::size_t, kResourceKinds>;
  const ResourceLimits limits_;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Entry> entries_;
  std::map<std::uint64_t, Counts> held_;  // per document that holds any
  IdRanges gone_;                         // documents closed
};

}  // namespace tl::plugins
