#pragma once
// The agent endpoint's managed state: the running endpoint (if any) behind the running lock, the
// requests that wait for the page's answer behind the pending lock, and the request counter. Made
// once at start-up and kept for the process's life, so request ids go on counting across runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mcp_pipe/accept_limits.hpp"
#include "mcp_pipe/answer_channel.hpp"

namespace tl::desktop {

// The waiting requests: request id -> sending end of its answer channel. Thread-safe; each
// operation holds the lock for one table operation only.
class McpPending {
 public:
  // Registers `id`; an entry already there under that id is replaced (its sender dropped).
  void insert(std::uint64_t id, AnswerSender sender);
  // Takes the entry of `id` out and sends `answer` into it while the lock is held. An unknown id,
  // or a request that stopped waiting, drops the answer.
  void respond(std::uint64_t id, std::optional<std::string> answer);
  // Takes the entry of `id` out, if there is one, dropping its sender.
  void remove(std::uint64_t id);
  // Drops every entry: each waiting request sees its channel closed.
  void clear();
  std::size_t size() const;
  bool contains(std::uint64_t id) const;

 private:
  mutable std::mutex mutex_;  // "pending lock"
  std::unordered_map<std::uint64_t, AnswerSender> waiting_;
};

// Set once the accept loop of one run has closed its listening socket. Thread-safe.
class ListenerClosed {
 public:
  void mark();
  bool closed() const;
  // Runs `then` once the socket is closed: at once if it is, else on the thread that closes it.
  void when_closed(std::function<void()> then);

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::function<void()>> waiters_;
};

// Sending end of an accept loop's one-shot stop signal. Sending uses it up; dropping it unsent
// stops the loop all the same. A loop that has already ended ignores it.
class ShutdownSender {
 public:
  ShutdownSender() = default;
  explicit ShutdownSender(std::function<void()> signal) : signal_(std::move(signal)) {}
  ShutdownSender(ShutdownSender&& other) noexcept
      : signal_(std::exchange(other.signal_, nullptr)) {}
  ShutdownSender& operator=(ShutdownSender&& other) noexcept {
    if (this != &other) {
      send();
      signal_ = std::exchange(other.signal_, nullptr);
    }
    return *this;
  }
  ShutdownSender(const ShutdownSender&) = delete;
  ShutdownSender& operator=(const ShutdownSender&) = delete;
  ~ShutdownSender() { send(); }

  void send() {
    if (auto signal = std::exchange(signal_, nullptr)) signal();
  }

 private:
  std::function<void()> signal_;
};

// The record of the endpoint that listens now.
struct McpRunning {
  ShutdownSender shutdown;
  std::uint16_t port = 0;
  std::shared_ptr<ListenerClosed> closed;  // lets a later start wait for the port to be free
};

struct McpPipe {
  std::mutex running_mutex;  // "running lock"
  std::optional<McpRunning> running;
  // Runs that were stopped but whose listener may still be open; under the running lock.
  std::vector<std::pair<std::uint16_t, std::shared_ptr<ListenerClosed>>> stopping;
  std::shared_ptr<McpPending> pending = std::make_shared<McpPending>();
  std::shared_ptr<std::atomic<std::uint64_t>> next_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Connections outlive the run that accepted them, so the cap counts those of every run.
  ConnectionCount connections;
};

}  // namespace tl::desktop
