#pragma once
// What keeps the accept loop within the process's means: a cap on open agent connections, and a
// pause after accepts that fail for want of descriptors or memory (without one the loop would
// retry at once, forever, and take a core while the process has none to give).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include <boost/system/error_code.hpp>

namespace tl::desktop {

// Agents are a handful of programs; a few hundred connections leave most of the descriptors to
// the stores and the web engine even under the common soft limit of 1,024.
inline constexpr std::size_t kMaxAgentConnections = 256;

// The open agent connections of every run together. Thread-safe.
class ConnectionCount {
 public:
  // One open connection; its destruction frees the place.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(Slot&&) noexcept = default;
    ~Slot() {
      if (open_) open_->fetch_sub(1);
    }

   private:
    std::shared_ptr<std::atomic<std::size_t>> open_;
  };

  // A place for one more connection, or none when `cap` are open.
  std::optional<Slot> try_take(std::size_t cap);
  std::size_t open() const { return open_->load(); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The pause before the next accept after a failed one. Not thread-safe: one per accept loop.
class AcceptBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{10};
  static constexpr std::chrono::milliseconds kLongest{1000};

  // After a failed accept: zero for failures of one connection (its peer reset it), a pause that
  // doubles with each failure in a row up to kLongest while the process lacks resources.
  std::chrono::milliseconds after_failure(const boost::system::error_code& ec);
  // After an accepted connection.
  void reset() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

}  // namespace tl::desktop
