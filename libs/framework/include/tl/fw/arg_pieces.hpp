#pragma once
// The argument text of a page's calls sent ahead in pieces over its page channel, held until the
// call is made. A call's text is bounded as one call's arguments are, and what a document holds
// ahead of its calls by its AheadBudget, shared with the bytes it sends ahead on its byte socket;
// the text of a call that stops arriving expires. One page channel's, on its thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/ahead_budget.hpp"

namespace tl::fw {

class ArgPieces {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ArgPieces(std::size_t max_call_bytes, std::shared_ptr<AheadBudget> budget,
            std::chrono::milliseconds lifetime = AheadBudget::kLifetime,
            Clock clock = &std::chrono::steady_clock::now);
  ~ArgPieces();
  ArgPieces(const ArgPieces&) = delete;
  ArgPieces& operator=(const ArgPieces&) = delete;

  // Holds one more piece of call `id` of `document_id`. Past a bound nothing is added, the call's
  // pieces are dropped, and the bound is answered.
  AheadLimit add(std::uint64_t document_id, double id, std::string_view text);
  // The length of call `id`'s text held so far.
  std::size_t bytes(double id) const;
  // Call `id`'s text: its pieces, in order, then `tail`. Its pieces are given up.
  std::string take(double id, std::string_view tail);
  void drop(double id);
  // Every call's pieces go (their document went).
  void clear();
  void drop_expired();
  std::size_t held_bytes() const { return held_; }
  const AheadBudget& budget() const { return *budget_; }

 private:
  struct Call {
    std::uint64_t document_id = 0;
    // Kept apart, each exactly its size: one growing text would take up to twice as much.
    std::vector<std::string> pieces;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point expires;
  };
  void release(const Call& call);

  const std::size_t max_call_bytes_;
  const std::shared_ptr<AheadBudget> budget_;
  const std::chrono::milliseconds lifetime_;
  const Clock clock_;
  std::map<double, Call> calls_;
  std::size_t held_ = 0;
};

}  // namespace tl::fw
