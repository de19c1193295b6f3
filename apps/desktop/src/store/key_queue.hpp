#pragma once
// Runs the writes of one store entry one after another, without a thread ever waiting for another:
// a job for an entry that is being written is queued, and the thread that runs the entry's current
// job runs the queued ones after it. Jobs of different entries run at once; readers are not queued.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tl::desktop {

class KeyQueue {
 public:
  using Job = std::function<void()>;

  // Runs `job` now on this thread when nothing runs for `key`, else after the jobs before it, on
  // the thread that runs those. Thread-safe.
  void run(const std::string& key, Job job);

 private:
  std::mutex mutex_;
  // Keys with a running job, each with the jobs that wait for it. An idle key has no entry.
  std::unordered_map<std::string, std::deque<Job>> busy_;
};

// The one queue of the process's store writes, keyed by the entry's data path.
KeyQueue& store_write_queue();

}  // namespace tl::desktop
