#pragma once
// Byte arguments arriving in pieces on a page's byte socket, held per document and call until the
// call takes them. A call's bytes are bounded as its argument text is, and all that one document
// sends ahead of calls it has not made yet by its AheadBudget; bytes nobody takes expire, and a
// document's bytes go with it. Any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tl/fw/ahead_budget.hpp"
#include "tl/fw/byte_args.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::fw {

// What precedes each piece the page sends (protocol::kSocketPieceHeader bytes).
struct PieceHeader {
  double call_id = 0;
  std::uint32_t position = 0;  // which byte argument of the call
  std::uint32_t flags = 0;     // protocol::kSocketLastPiece, protocol::kSocketLastArg
  double total = 0;            // the whole argument's length
};
// Null when the message is too short or its numbers are not what a page sends.
std::optional<PieceHeader> read_piece_header(std::span<const std::uint8_t> message);
// The message that starts a reply of the shell (protocol::kSocketReplyHeader bytes); `length`
// bytes follow it in messages of their own.
std::vector<std::uint8_t> reply_header(double call_id, std::uint32_t kind, std::size_t length = 0);

class ByteUploads {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime = AheadBudget::kLifetime;
  // More byte arrays than any call's arguments hold; each costs bookkeeping, not bytes.
  static constexpr std::size_t kMaxArgsPerCall = 4096;
  static constexpr std::size_t kMaxDocumentBytes = AheadBudget::kMaxDocumentBytes;
  using Limit = AheadLimit;

  enum class Outcome {
    Held,       // kept; more to come
    Complete,   // the call's last piece: its bytes wait for the call
    Refused,    // the call passed a limit now: its bytes are dropped, later pieces ignored
    Ignored,    // a piece of a call already refused or complete
    Malformed,  // a piece no well-behaved page sends: the call's bytes are dropped
  };

  explicit ByteUploads(std::size_t max_call_bytes = protocol::kMaxArgsBytes,
                       std::size_t max_document_bytes = kMaxDocumentBytes,
                       std::chrono::milliseconds lifetime = kLifetime,
                       Clock clock = &std::chrono::steady_clock::now);

  Outcome add(std::uint64_t document_id, const PieceHeader& header,
              std::span<const std::uint8_t> piece);

  struct Taken {
    Limit refused = Limit::None;  // the bound the call passed while its bytes arrived
    ByteArgs args;                // null when nothing complete was sent for the call
    std::size_t bytes = 0;
  };
  // The bytes call `call_id` of `document_id` sent ahead, once.
  Taken take(std::uint64_t document_id, double call_id);
  // The limit that refused call `call_id` of `document_id`, while its later pieces still come.
  Limit refusal(std::uint64_t document_id, double call_id) const;
  void drop_document(std::uint64_t document_id);
  void drop_expired();
  std::size_t held_bytes() const;
  // What the document holds ahead in all; of it, its uploads count the whole announced length of
  // each argument begun.
  std::size_t document_bytes(std::uint64_t document_id) const;
  // Shared with whatever else a document sends ahead of its calls.
  const std::shared_ptr<AheadBudget>& budget() const { return budget_; }

 private:
  struct Upload {
    std::vector<std::vector<std::uint8_t>> args;
    std::size_t declared = 0;  // length of the argument being received
    std::size_t bytes = 0;
    std::size_t reserved = 0;  // the announced lengths of its arguments so far
    bool complete = false;
    Limit refused = Limit::None;
    std::chrono::steady_clock::time_point expires;
  };
  using Key = std::pair<std::uint64_t, double>;
  void drop_expired_locked(std::chrono::steady_clock::time_point now);
  // Takes what `u` holds off the counts (not the upload itself).
  void release(std::uint64_t document_id, const Upload& u);

  const std::size_t max_call_bytes_;
  const std::shared_ptr<AheadBudget> budget_;
  const std::chrono::milliseconds lifetime_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<Key, Upload> uploads_;
  std::size_t held_ = 0;
};

}  // namespace tl::fw
