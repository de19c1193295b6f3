#pragma once
// Byte answers and large event texts waiting for the page to fetch them raw from the app's origin.
// Each is bound to the document it was made for, fetched at most once, dropped with its document
// and after a short lifetime. Any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tl::fw {

class RawAnswerStore {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The page fetches an answer as soon as it hears of it; one left longer was abandoned.
  static constexpr std::chrono::seconds kLifetime{30};

  explicit RawAnswerStore(std::chrono::milliseconds lifetime = kLifetime,
                          Clock clock = &std::chrono::steady_clock::now);

  // Keeps `bytes` for `document_id` and answers the unguessable token to fetch them by.
  std::string put(std::uint64_t document_id, Bytes bytes);
  // The bytes under `token`, once; null when unknown, fetched, expired or their document is gone.
  Bytes take(std::string_view token);
  // Forgets every answer of a document.
  void drop_document(std::uint64_t document_id);
  // Forgets the answers older than the lifetime.
  void drop_expired();
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t document_id;
    std::chrono::steady_clock::time_point expires;
    Bytes bytes;
  };
  void drop_expired_locked(std::chrono::steady_clock::time_point now);

  const std::chrono::milliseconds lifetime_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace tl::fw
