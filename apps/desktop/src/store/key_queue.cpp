#include "store/key_queue.hpp"

namespace tl::desktop {

void KeyQueue::run(const std::string& key, Job job) {
  {
    std::lock_guard lock(mutex_);
    auto [it, idle] = busy_.try_emplace(key);
    if (!idle) {
      it->second.push_back(std::move(job));
      return;
    }
  }
  for (;;) {
    // A job that throws must not leave its key busy for ever; its answer settles when it unwinds.
    try {
      job();
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    auto it = busy_.find(key);
    if (it->second.empty()) {
      busy_.erase(it);
      return;
    }
    job = std::move(it->second.front());
    it->second.pop_front();
  }
}

KeyQueue& store_write_queue() {
  static KeyQueue queue;
  return queue;
}

}  // namespace tl::desktop
