#pragma once
// The agent endpoint's managed state: the running endpoint (if any) behind one lock, the waiting
// requests behind a second, and the request counter. Never torn down while the process runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tl::desktop {

struct McpRunning {
  std::uint16_t port = 0;
  std::function<void()> shutdown;  // one-shot stop signal of the accept loop
};

// Answer slot of one waiting request: a text, or none (answered without a body).
using McpReplySlot = std::function<void(std::optional<std::string>)>;

struct McpPending {
  std::mutex mutex;
  std::map<std::uint64_t, McpReplySlot> waiting;
};

struct McpPipe {
  std::mutex running_mutex;
  std::optional<McpRunning> running;
  std::shared_ptr<McpPending> pending = std::make_shared<McpPending>();
  std::shared_ptr<std::atomic<std::uint64_t>> next_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace tl::desktop
