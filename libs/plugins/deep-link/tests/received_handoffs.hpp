#pragma once
// The hand-offs a running instance under test received, on its own threads, for the test to wait
// for.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tl/plugins/deep_link/handoff.hpp"

namespace tl::plugins::deep_link::testing {

class ReceivedHandoffs {
 public:
  void record(Handoff h) {
    std::lock_guard lock(mutex_);
    received.push_back(std::move(h));
    cv_.notify_all();
  }
  // Whether `n` arrived within 10 s.
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= n; });
  }

  std::vector<Handoff> received;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace tl::plugins::deep_link::testing
