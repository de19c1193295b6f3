/*
 * Holds answers back until every script started before them has finished. Each started script gets
 * an increasing id kept in an ordered set, and an answer asked for while scripts are in flight is
 * stored with the newest id handed out so far. script_done returns, for the caller to run, those
 * held answers whose id is below the oldest script still in flight; release_all returns every held
 * answer.
 */
#include "tl/fw/stylesheet_hold.hpp"

#include <utility>

namespace tl::fw {

std::uint64_t StylesheetHold::script_started() {
  const std::uint64_t id = next_id_++;
  on_their_way_.insert(id);
  return id;
}

std::vector<StylesheetHold::Answer> StylesheetHold::script_done(std::uint64_t id) {
  on_their_way_.erase(id);
  // Example: scripts 0 and 1 start and an answer is held at 1. When 0 finishes, oldest is 1 and 1
  // < 1 fails, so it stays. When 1 finishes, the set is empty, oldest is next_id_ = 2, and it is
  // released.
  const std::uint64_t oldest = on_their_way_.empty() ? next_id_ : *on_their_way_.begin();
  std::vector<Answer> ready;
  std::vector<Held> still;
  for (auto& h : held_) {
    if (h.after < oldest) {
      ready.push_back(std::move(h.answer));
    } else {
      still.push_back(std::move(h));
    }
  }
  held_ = std::move(still);
  return ready;
}

// Runs the answer at once and returns true when no script is in flight; otherwise it keeps the
// answer and returns false.
bool StylesheetHold::answer_after_scripts(Answer answer) {
  if (on_their_way_.empty()) {
    answer();
    return true;
  }
  held_.push_back({next_id_ - 1, std::move(answer)});
  return false;
}

std::vector<StylesheetHold::Answer> StylesheetHold::release_all() {
  std::vector<Answer> all;
  for (auto& h : held_) all.push_back(std::move(h.answer));
  held_.clear();
  return all;
}

}  // namespace tl::fw
