#pragma once
// Accepts hand-offs from later launches on a listening local socket. Each connection gets a strand,
// a deadline and a size limit; a peer of another user is closed at once. Unix only.
#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "tl/plugins/deep_link/handoff.hpp"

namespace tl::plugins::deep_link {

class HandoffServer : public std::enable_shared_from_this<HandoffServer> {
 public:
  using OnHandoff = std::function<void(Handoff)>;
  // Adopts `listen_fd`, a socket that is already listening.
  HandoffServer(boost::asio::io_context& io, int listen_fd, OnHandoff on_handoff);
  void start();
  void stop();

  // A launch hands over within milliseconds; a connection silent for longer is dropped.
  static constexpr std::chrono::seconds kReadDeadline{5};
  // Launches at once beyond any real use; more connections are closed until one ends.
  static constexpr int kMaxConnections = 32;

 private:
  friend class HandoffConnection;
  void accept();
  boost::asio::io_context& io_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  OnHandoff on_handoff_;
  std::atomic<int> open_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace tl::plugins::deep_link
