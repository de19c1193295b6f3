/*
 * Holds byte answers and event payloads until the page fetches them by random token. Each entry
 * carries its document id and an expiry one lifetime after it was stored. put and take sweep
 * expired entries first, take removes the entry so a token works once, and drop_document clears a
 * replaced document's entries.
 */
#include "tl/fw/raw_answers.hpp"

#include "tl/fw/random_text.hpp"

namespace tl::fw {

RawAnswerStore::RawAnswerStore(std::chrono::milliseconds lifetime, Clock clock)
    : lifetime_(lifetime), clock_(std::move(clock)) {}

std::string RawAnswerStore::put(std::uint64_t document_id, Bytes bytes) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  std::string token;
  // 128 random bits: a page can fetch only what it was told about.
  do token = random_hex(128);
  while (entries_.count(token) != 0);
  entries_.emplace(token, Entry{document_id, now + lifetime_, std::move(bytes)});
  return token;
}

RawAnswerStore::Bytes RawAnswerStore::take(std::string_view token) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  auto it = entries_.find(token);
  // Unknown, already taken and expired tokens all give null.
  if (it == entries_.end()) return nullptr;
  auto bytes = std::move(it->second.bytes);
  entries_.erase(it);
  return bytes;
}

void RawAnswerStore::drop_document(std::uint64_t document_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.second.document_id == document_id; });
}

void RawAnswerStore::drop_expired() {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
}

void RawAnswerStore::drop_expired_locked(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const auto& e) { return e.second.expires <= now; });
}

std::size_t RawAnswerStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tl::fw
