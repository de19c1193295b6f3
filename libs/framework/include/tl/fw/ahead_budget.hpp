#pragma once
// What each document holds for calls it has not made yet, whichever way it sent it (bytes on its
// byte socket, argument text in pieces on its page channel), counted against one bound per
// document. A page could otherwise send ahead for calls it never makes until the shell runs out of
// memory. Any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tl::fw {

// The bound that refused what a call sent ahead.
enum class AheadLimit {
  None,
  Call,      // the call's own arguments would pass what a call may carry
  Document,  // what the document holds ahead of its calls would pass its bound
};

class AheadBudget {
 public:
  // Two of the largest calls.
  static constexpr std::size_t kMaxDocumentBytes = std::size_t{512} << 20;
  // Held untouched this long, what a call sent ahead was abandoned.
  static constexpr std::chrono::seconds kLifetime{30};

  explicit AheadBudget(std::size_t max_document_bytes = kMaxDocumentBytes)
      : max_document_bytes_(max_document_bytes) {}

  // Sets `bytes` aside for the document; false, with nothing set aside, when that would pass the
  // bound.
  bool reserve(std::uint64_t document_id, std::size_t bytes);
  // Gives back what reserve set aside.
  void release(std::uint64_t document_id, std::size_t bytes);
  std::size_t held(std::uint64_t document_id) const;
  // Why a call was refused under AheadLimit::Document.
  std::string refusal_text() const;

 private:
  const std::size_t max_document_bytes_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::size_t> held_;  // by document; no entry when nothing is held
};

}  // namespace tl::fw
