#include "tl/plugins/process/drain.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tl::plugins::process {
namespace {

// Every thread of a group waits here until all have arrived: then everything queued before them
// on that group has run.
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  unsigned arrived = 0, expected = 0;
  std::chrono::steady_clock::time_point deadline;
  void arrive() {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_until(lock, deadline, [&] { return arrived >= expected; });
  }
  void wait() {
    std::unique_lock lock(mu);
    cv.wait_until(lock, deadline, [&] { return arrived >= expected; });
  }
};

}  // namespace

void drain(fw::Runtime& runtime, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto group = [&](unsigned threads, auto post) {
    auto r = std::make_shared<Rendezvous>();
    r->expected = threads;
    r->deadline = deadline;
    for (unsigned i = 0; i < threads; ++i) post([r] { r->arrive(); });
    r->wait();
  };
  group(runtime.worker_count(), [&](auto job) { runtime.spawn(job); });
  group(runtime.blocking_count(), [&](auto job) { runtime.spawn_blocking(job); });
}

}  // namespace tl::plugins::process
