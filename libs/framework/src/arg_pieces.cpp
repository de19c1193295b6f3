/*
 * Collects the pieces of a call's argument text sent ahead of the call, keyed by call id, within a
 * per-call limit and a byte budget shared across the calls of a document; take joins them with the
 * tail and frees the reservation, and each add first drops calls idle past their lifetime.
 */
#include "tl/fw/arg_pieces.hpp"

namespace tl::fw {

ArgPieces::ArgPieces(std::size_t max_call_bytes, std::shared_ptr<AheadBudget> budget,
                     std::chrono::milliseconds lifetime, Clock clock)
    : max_call_bytes_(max_call_bytes),
      budget_(std::move(budget)),
      lifetime_(lifetime),
      clock_(std::move(clock)) {}

// Returns everything still held to the shared budget.
ArgPieces::~ArgPieces() { clear(); }

void ArgPieces::release(const Call& call) {
  held_ -= call.bytes;
  budget_->release(call.document_id, call.bytes);
}

AheadLimit ArgPieces::add(std::uint64_t document_id, double id, std::string_view text) {
  drop_expired();
  // operator[] creates the call on its first piece; a refusal drops the whole call, giving back
  // what its earlier pieces reserved.
  Call& call = calls_[id];
  call.document_id = document_id;
  AheadLimit refused = AheadLimit::None;
  if (text.size() > max_call_bytes_ - call.bytes) {
    refused = AheadLimit::Call;
  } else if (!budget_->reserve(document_id, text.size())) {
    refused = AheadLimit::Document;
  }
  if (refused != AheadLimit::None) {
    drop(id);
    return refused;
  }
  call.pieces.emplace_back(text);
  call.bytes += text.size();
  held_ += text.size();
  // Each piece pushes the expiry back, so only a call idle for the whole lifetime expires.
  call.expires = clock_() + lifetime_;
  return AheadLimit::None;
}

std::size_t ArgPieces::bytes(double id) const {
  auto it = calls_.find(id);
  return it == calls_.end() ? 0 : it->second.bytes;
}

std::string ArgPieces::take(double id, std::string_view tail) {
  auto it = calls_.find(id);
  // A call with no pieces ahead is just its tail.
  if (it == calls_.end()) return std::string(tail);
  std::string text;
  text.reserve(it->second.bytes + tail.size());
  // Each piece is freed once copied, so the call's text is held about once, not twice.
  for (auto& piece : it->second.pieces) {
    text += piece;
    std::string().swap(piece);
  }
  text += tail;
  release(it->second);
  calls_.erase(it);
  return text;
}

void ArgPieces::drop(double id) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  release(it->second);
  calls_.erase(it);
}

void ArgPieces::clear() {
  for (const auto& [id, call] : calls_) release(call);
  calls_.clear();
}

void ArgPieces::drop_expired() {
  const auto now = clock_();
  std::erase_if(calls_, [&](const auto& e) {
    if (e.second.expires > now) return false;
    release(e.second);
    return true;
  });
}

}  // namespace tl::fw
