// The agent endpoint with an in-process page that answers every request with its own body from
// one thread (as the window's main thread would), for load tools to measure. No window.
//   mcp_bench_server PORT   -> prints the bound port, serves until SIGTERM or SIGINT
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "mcp_pipe/mcp_control.hpp"
#include "tl/fw/runtime.hpp"

namespace {

using namespace tl::desktop;

class EchoPage {
 public:
  explicit EchoPage(std::shared_ptr<McpPipe> pipe)
      : pipe_(std::move(pipe)), thread_([this] { run(); }) {}
  ~EchoPage() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  std::shared_ptr<const McpEmitter> emitter() {
    return std::make_shared<const McpEmitter>([this](std::uint64_t id, std::string body) {
      {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(id, std::move(body));
      }
      cv_.notify_one();
      return true;
    });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      auto batch = std::move(queue_);
      queue_.clear();
      lock.unlock();
      for (auto& [id, body] : batch) mcp_respond(*pipe_, id, std::move(body));
      lock.lock();
    }
  }

  std::shared_ptr<McpPipe> pipe_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto wanted = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // inherited by every thread made below

  tl::fw::Runtime runtime;
  auto pipe = std::make_shared<McpPipe>();
  EchoPage page(pipe);
  std::promise<tl::fw::Result<std::uint16_t>> started;
  mcp_pipe_start(pipe, runtime.io(), wanted, page.emitter(),
                 [&](tl::fw::Result<std::uint16_t> r) { started.set_value(std::move(r)); });
  auto port = started.get_future().get();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(*port));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  mcp_pipe_shutdown(*pipe);
  runtime.shutdown();
  return 0;
}
