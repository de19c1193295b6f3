#pragma once
// The asynchronous runtime: an Asio io_context served by worker threads, plus a separate pool for
// blocking work so slow jobs never hold up the workers.
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tl::fw {

class Runtime {
 public:
  // 0 workers means one per core (at least two).
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool. Any thread.
  void spawn_blocking(std::function<void()> job);
  // Stops the workers and the pool and joins them. Idempotent.
  void shutdown();
  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }
  unsigned blocking_count() const { return blocking_threads_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> workers_;
  std::unique_ptr<boost::asio::thread_pool> blocking_;
  unsigned blocking_threads_ = 0;
};

}  // namespace tl::fw
