/*
 * Runs posted tasks on worker threads that all call run on one io_context, kept running by a work
 * guard while the queue is empty. Blocking jobs go to a separate thread pool so they do not hold
 * up those workers. shutdown drops the guard, stops the context and joins the workers before
 * stopping and joining the blocking pool, and the destructor calls it.
 */
#include "tl/fw/runtime.hpp"

#include <boost/asio/post.hpp>

namespace tl::fw {

Runtime::Runtime(unsigned workers, unsigned blocking_threads) : guard_(io_.get_executor()) {
  // Zero asks for the hardware's thread count, but never fewer than 2, since hardware_concurrency
  // may report 0.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  if (blocking_threads == 0) blocking_threads = 4;
  blocking_threads_ = blocking_threads;
  blocking_ = std::make_unique<boost::asio::thread_pool>(blocking_threads);
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
  boost::asio::post(*blocking_, std::move(job));
}

void Runtime::shutdown() {
  guard_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  if (blocking_) {
    blocking_->stop();
    blocking_->join();
  }
}

}  // namespace tl::fw
