/*
 * Implements the agent connection cap and the accept-failure backoff.
 */
#include "mcp_pipe/accept_limits.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>

namespace tl::desktop {

// Increments only while below cap; a failed exchange reloads now and checks again, so racing
// takers never pass cap.
std::optional<ConnectionCount::Slot> ConnectionCount::try_take(std::size_t cap) {
  std::size_t now = open_->load();
  do {
    if (now >= cap) return std::nullopt;
  } while (!open_->compare_exchange_weak(now, now + 1));
  return Slot(open_);
}

std::chrono::milliseconds AcceptBackoff::after_failure(const boost::system::error_code& ec) {
  namespace err = boost::asio::error;
  const bool out_of_resources = ec == err::no_descriptors || ec == err::no_buffer_space ||
                                ec == err::no_memory ||
                                ec == boost::system::errc::too_many_files_open_in_system;
  if (!out_of_resources) return std::chrono::milliseconds(0);
  auto pause = next_;
  // Failures in a row pause 10, 20, 40 … 640 ms, then 1000 ms from the eighth on.
  next_ = std::min(next_ * 2, kLongest);
  return pause;
}

}  // namespace tl::desktop
