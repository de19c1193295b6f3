#pragma once
// A running endpoint on its own runtime, with a fake page behind the emitter. The page records
// every request and, depending on its mode, holds it, answers it from its own thread through the
// same pending table that mcp_respond uses, answers before the emitter returns, or fails to
// take the event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp_pipe/mcp_admission.hpp"
#include "mcp_pipe/mcp_connection.hpp"
#include "mcp_pipe/mcp_control.hpp"
#include "raw_client.hpp"
#include "tl/fw/runtime.hpp"

namespace tl::desktop::testing {

struct PageEvent {
  std::uint64_t id;
  std::string body;
};

class FakePage {
 public:
  enum class Mode {
    Hold,        // records only; the test answers
    Echo,        // answers with the body, from the page's own thread
    EchoInline,  // answers with the body before the emitter returns
    NotReady,    // the event cannot be handed over
  };

  explicit FakePage(std::shared_ptr<McpPipe> pipe) : pipe_(std::move(pipe)) {
    thread_ = std::thread([this] { run(); });
  }
  ~FakePage() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void set_mode(Mode m) {
    std::lock_guard lock(mutex_);
    mode_ = m;
  }

  std::shared_ptr<const McpEmitter> emitter() {
    return std::make_shared<const McpEmitter>([this](std::uint64_t id, std::string body) {
      std::unique_lock lock(mutex_);
      events_.push_back({id, body});
      Mode mode = mode_;
      if (mode == Mode::Echo) queue_.push_back({id, body});
      lock.unlock();
      cv_.notify_all();
      if (mode == Mode::EchoInline) mcp_respond(*pipe_, id, body);
      return mode != Mode::NotReady;
    });
  }

  // Waits until `n` requests have reached the page.
  std::vector<PageEvent> wait_events(std::size_t n,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<PageEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      auto e = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      mcp_respond(*pipe_, e.id, std::move(e.body));
      lock.lock();
    }
  }

  std::shared_ptr<McpPipe> pipe_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<PageEvent> events_;
  std::deque<PageEvent> queue_;
  Mode mode_ = Mode::Hold;
  bool quit_ = false;
  std::thread thread_;
};

// Wine tells a socket's owning process only once that process has used the socket's descriptor
// itself, so the owner of a client that has just connected is often unknown there and the endpoint
// refuses it. Under Wine the endpoint's tests take every peer for this user's program; everywhere
// else the system's check runs.
inline bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Starts the endpoint and waits for the answer of the start.
inline fw::Result<std::uint16_t> start_and_wait(const std::shared_ptr<McpPipe>& pipe,
                                                boost::asio::io_context& io, std::uint16_t port,
                                                std::shared_ptr<const McpEmitter> emitter,
                                                McpEndpointSettings settings = {}) {
  auto promise = std::make_shared<std::promise<fw::Result<std::uint16_t>>>();
  auto future = promise->get_future();
  // Only the system's check is stood in for; a test's own check stays.
  using SystemCheck = peer_user::Verdict (*)(const boost::asio::ip::tcp::socket&);
  const auto* check = settings.peer_check.target<SystemCheck>();
  if (running_under_wine() && check && *check == &check_agent_peer)
    settings.peer_check = [](const auto&) {
      return peer_user::Verdict(peer_user::Whose::ThisUser);
    };
  mcp_pipe_start(
      pipe, io, port, std::move(emitter),
      [promise](fw::Result<std::uint16_t> r) { promise->set_value(std::move(r)); }, settings);
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return fw::error("start did not answer");
  return future.get();
}

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    mcp_pipe_shutdown(*pipe);
    runtime.shutdown();
  }

  void start(McpEndpointSettings settings = {}) {
    auto r = start_and_wait(pipe, runtime.io(), 0, page.emitter(), settings);
    ASSERT_TRUE(r.ok()) << r.error();
    port = *r;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string post(std::string_view body, std::vector<std::string> extra = {}) const {
    return mcp_post(port, body, std::move(extra));
  }
  // Sends `request` on a new connection and reads one response.
  std::optional<RawResponse> exchange(const std::string& request) {
    RawClient c(port);
    if (!c.send(request)) return std::nullopt;
    return c.read_response();
  }

  fw::Runtime runtime{2, 1};
  std::shared_ptr<McpPipe> pipe = std::make_shared<McpPipe>();
  FakePage page{pipe};
  std::uint16_t port = 0;
};

}  // namespace tl::desktop::testing
