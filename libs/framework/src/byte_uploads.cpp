/*
 * Collects binary call arguments that a page sends in pieces, keyed by document id and call id,
 * until the call's last argument is whole. read_piece_header checks each piece's header. add
 * appends the piece to the current argument of that call's Upload, setting aside each argument's
 * announced length against a per-call cap and a shared per-document AheadBudget. take hands over a
 * finished call's arguments, or its refusal, and gives back what the upload held. A refused upload
 * stays as an empty marker until it is taken or expires, and expired entries are swept under the
 * mutex on each add and take.
 */
#include "tl/fw/byte_uploads.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace tl::fw {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the socket's headers are read in place as little-endian numbers");

// memcpy reads at any offset without alignment or aliasing trouble; the caller must already know
// that at plus sizeof(T) fits, as read_piece_header does.
template <class T>
T read_at(std::span<const std::uint8_t> s, std::size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

// Call ids and lengths are whole numbers a page counts with: no fraction, no sign, within 2^53.
bool whole(double v) {
  // NaN fails isfinite; 3.5 fails the floor test since floor gives 3, so a later cast to an
  // integer is exact.
  return std::isfinite(v) && v >= 0 && v <= 9007199254740992.0 && v == std::floor(v);
}

}  // namespace

// Layout: call id as a double at 0, two 32-bit words at 8 and 12, and total as a double at 16; a
// shorter message yields nothing.
std::optional<PieceHeader> read_piece_header(std::span<const std::uint8_t> m) {
  if (m.size() < protocol::kSocketPieceHeader) return std::nullopt;
  PieceHeader h{read_at<double>(m, 0), read_at<std::uint32_t>(m, 8), read_at<std::uint32_t>(m, 12),
                read_at<double>(m, 16)};
  // Any flag bit beyond the two known ones makes the header invalid.
  constexpr std::uint32_t kKnown = protocol::kSocketLastPiece | protocol::kSocketLastArg;
  if (!whole(h.call_id) || !whole(h.total) || (h.flags & ~kKnown) != 0) return std::nullopt;
  // The call's last argument ends with its last piece.
  if ((h.flags & protocol::kSocketLastArg) && !(h.flags & protocol::kSocketLastPiece))
    return std::nullopt;
  return h;
}

// Zero-filled header: call id at 0, kind at 8, length as a double at 16; bytes not written stay
// zero.
std::vector<std::uint8_t> reply_header(double call_id, std::uint32_t kind, std::size_t length) {
  std::vector<std::uint8_t> h(protocol::kSocketReplyHeader, 0);
  const double n = static_cast<double>(length);
  std::memcpy(h.data(), &call_id, sizeof call_id);
  std::memcpy(h.data() + 8, &kind, sizeof kind);
  std::memcpy(h.data() + 16, &n, sizeof n);
  return h;
}

ByteUploads::ByteUploads(std::size_t max_call_bytes, std::size_t max_document_bytes,
                         std::chrono::milliseconds lifetime, Clock clock)
    : max_call_bytes_(max_call_bytes),
      budget_(std::make_shared<AheadBudget>(max_document_bytes)),
      lifetime_(lifetime),
      clock_(std::move(clock)) {}

// held_ counts bytes actually stored, while reserved is the announced lengths held in the budget;
// both must be returned whenever an upload is emptied or erased. Callers hold mutex_.
void ByteUploads::release(std::uint64_t document_id, const Upload& u) {
  held_ -= u.bytes;
  budget_->release(document_id, u.reserved);
}

ByteUploads::Outcome ByteUploads::add(std::uint64_t document_id, const PieceHeader& h,
                                      std::span<const std::uint8_t> piece) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  // operator[] makes an empty Upload for a new call, so its first piece meets an empty args and
  // position 0 counts as a start.
  Upload& u = uploads_[Key{document_id, h.call_id}];
  // A refused or finished call ignores further pieces without touching the budget.
  if (u.refused != Limit::None || u.complete) return Outcome::Ignored;
  // With a Limit the upload is emptied but kept as a refusal marker with a fresh expiry; with None
  // it is erased, which leaves u dangling, so each caller returns at once.
  auto drop = [&](Limit refused) {
    release(document_id, u);
    u.bytes = 0;
    u.reserved = 0;
    u.args.clear();
    u.args.shrink_to_fit();
    u.expires = now + lifetime_;
    if (refused != Limit::None) {
      u.refused = refused;
      return Outcome::Refused;
    }
    uploads_.erase(Key{document_id, h.call_id});
    return Outcome::Malformed;
  };
  // Position equal to the argument count starts a new argument: after two arguments, position 2
  // starts the third and position 1 continues the second.
  const bool starts = h.position == u.args.size();
  if (starts) {
    if (u.args.size() >= kMaxArgsPerCall) return drop(Limit::None);
    // Refused on the length the page announces, before any of it is held; the whole length is
    // counted from here on, as it is set aside at once.
    if (h.total > static_cast<double>(max_call_bytes_ - u.bytes)) return drop(Limit::Call);
    // Exact, as whole() already ruled out fractions and negatives.
    const auto total = static_cast<std::size_t>(h.total);
    // The budget spans all of this document's calls, so failing it refuses with Limit::Document.
    if (!budget_->reserve(document_id, total)) return drop(Limit::Document);
    u.reserved += total;
    u.args.emplace_back().reserve(total);
    u.declared = total;
  } else if (u.args.empty() || h.position + 1 != u.args.size() ||
             static_cast<std::size_t>(h.total) != u.declared) {
    // A continuation must name the last argument and repeat its total; a piece before any start,
    // or one for an earlier argument, is malformed.
    return drop(Limit::None);
  }
  auto& arg = u.args.back();
  // Bytes past the announced length are malformed; this check keeps arg.size() at most declared,
  // so the subtraction cannot wrap.
  if (piece.size() > u.declared - arg.size()) return drop(Limit::None);
  arg.insert(arg.end(), piece.begin(), piece.end());
  u.bytes += piece.size();
  held_ += piece.size();
  // Each accepted piece renews the lifetime, so a slow upload that keeps sending stays alive.
  u.expires = now + lifetime_;
  // A last piece that leaves the argument short is malformed, and drop gives back the bytes just
  // appended.
  if ((h.flags & protocol::kSocketLastPiece) && arg.size() != u.declared) return drop(Limit::None);
  if (h.flags & protocol::kSocketLastArg) {
    u.complete = true;
    return Outcome::Complete;
  }
  return Outcome::Held;
}

// A missing entry gives a default Taken. A finished upload hands its arguments over as shared
// const data; an unfinished one is thrown away.
ByteUploads::Taken ByteUploads::take(std::uint64_t document_id, double call_id) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  auto it = uploads_.find(Key{document_id, call_id});
  if (it == uploads_.end()) return {};
  Taken t;
  t.refused = it->second.refused;
  if (it->second.complete) {
    t.bytes = it->second.bytes;
    t.args =
        std::make_shared<const std::vector<std::vector<std::uint8_t>>>(std::move(it->second.args));
  }
  // release reads only the counts, so it still works after args has been moved out.
  release(document_id, it->second);
  uploads_.erase(it);
  return t;
}

// Does not sweep expired entries, so a marker past its expiry is still reported until the next
// sweep.
ByteUploads::Limit ByteUploads::refusal(std::uint64_t document_id, double call_id) const {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(Key{document_id, call_id});
  return it == uploads_.end() ? Limit::None : it->second.refused;
}

void ByteUploads::drop_document(std::uint64_t document_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(uploads_, [&](const auto& e) {
    if (e.first.first != document_id) return false;
    release(document_id, e.second);
    return true;
  });
}

void ByteUploads::drop_expired() {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
}

// Both unclaimed finished uploads and refusal markers go once their expiry is reached.
void ByteUploads::drop_expired_locked(std::chrono::steady_clock::time_point now) {
  std::erase_if(uploads_, [&](const auto& e) {
    if (e.second.expires > now) return false;
    release(e.first.first, e.second);
    return true;
  });
}

std::size_t ByteUploads::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// Reads the budget without mutex_; it reports reserved announced lengths, not bytes received.
std::size_t ByteUploads::document_bytes(std::uint64_t document_id) const {
  return budget_->held(document_id);
}

}  // namespace tl::fw
