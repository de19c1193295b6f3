/*
 * Keeps the table of requests waiting for an answer and the one-shot closed flag of a listener,
 * each behind its own mutex. In insert and remove, a sender leaving the table is moved into a
 * local declared before the lock guard, so it is destroyed only after the lock is released. The
 * callbacks waiting for a close run outside the lock.
 */
#include "mcp_pipe/mcp_pipe_state.hpp"

namespace tl::desktop {

void McpPending::insert(std::uint64_t id, AnswerSender sender) {
  AnswerSender replaced;  // dropped after the lock is released
  std::lock_guard lock(mutex_);
  auto [it, inserted] = waiting_.try_emplace(id, std::move(sender));
  if (!inserted) {
    replaced = std::move(it->second);
    it->second = std::move(sender);
  }
}

void McpPending::respond(std::uint64_t id, std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  AnswerSender sender = std::move(it->second);
  waiting_.erase(it);
  sender.send(std::move(answer));  // fails quietly when the request stopped waiting
}

void McpPending::remove(std::uint64_t id) {
  // Declared before the guard, so the removed sender is destroyed only after the lock is released.
  AnswerSender removed;
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  removed = std::move(it->second);
  waiting_.erase(it);
}

void McpPending::clear() {
  std::unordered_map<std::uint64_t, AnswerSender> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(waiting_);
  dropped.clear();  // every waiting request wakes to a closed channel
}

std::size_t McpPending::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool McpPending::contains(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return waiting_.count(id) != 0;
}

void ListenerClosed::mark() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    // A second mark returns here, so each waiter runs at most once.
    if (closed_) return;
    closed_ = true;
    waiters.swap(waiters_);
  }
  // The waiters are called outside the lock, so a waiter may itself call closed or when_closed.
  for (auto& w : waiters) w();
}

bool ListenerClosed::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void ListenerClosed::when_closed(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    // The check and the queuing happen under one lock. A concurrent mark therefore either takes
    // this waiter in its swap or has already set the flag, so no waiter is lost.
    if (!closed_) {
      waiters_.push_back(std::move(then));
      return;
    }
  }
  then();
}

}  // namespace tl::desktop
