#include "mcp_pipe/mcp_listener.hpp"

#include <optional>
#include <string>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace tl::desktop {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

std::string listen_error_text(const error_code& ec) {
  if (ec.category() == boost::system::system_category())
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  return ec.message();
}

class McpListener : public std::enable_shared_from_this<McpListener> {
 public:
  McpListener(net::io_context& io, tcp::acceptor acceptor, McpShared shared,
              std::shared_ptr<ListenerClosed> closed)
      : io_(io),
        acceptor_(std::move(acceptor)),
        pause_(acceptor_.get_executor()),
        shared_(std::move(shared)),
        closed_(std::move(closed)) {}

  // Dropped by the runtime, or once the last operation on its socket has ended: only then is the
  // port free again for certain. (Windows finishes an accept that a close cancelled later, and
  // until it has, the system may still hold the port.)
  ~McpListener() {
    error_code ignored;
    acceptor_.close(ignored);
    closed_->mark();
  }

  void start() {
    net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
  }

  // The stop signal: wakes the loop, which closes its socket when it next runs.
  void signal_stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->stop(); });
  }

 private:
  void accept() {
    acceptor_.async_accept(net::make_strand(io_), boost::beast::bind_front_handler(
                                                      &McpListener::on_accept, shared_from_this()));
  }

  void on_accept(error_code ec, tcp::socket socket) {
    if (stopped_) return;  // a connection taken after the signal is closed with the socket
    // A failed accept leaves no trace; the next connection is accepted as usual, after a pause
    // while the process lacks descriptors or memory.
    if (ec) {
      auto pause = backoff_.after_failure(ec);
      if (pause.count() == 0) return accept();
      pause_.expires_after(pause);
      pause_.async_wait([self = shared_from_this()](error_code wait_ec) {
        if (!wait_ec && !self->stopped_) self->accept();
      });
      return;
    }
    backoff_.reset();
    // Another user's program is closed at once, before it takes a place; so is a connection over
    // the cap. One whose user cannot be told is answered with the reason.
    auto verdict = shared_.peer_check(socket);
    if (verdict.ok() && verdict.value() == peer_user::Whose::AnotherUser) {
      socket.close(ec);
    } else if (auto slot = shared_.connections.try_take(shared_.max_connections)) {
      std::optional<std::string> unknown;
      if (!verdict.ok()) unknown = verdict.error();
      serve_mcp_connection(std::move(socket), shared_, std::move(*slot), std::move(unknown));
    }
    accept();
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    pause_.cancel();
    error_code ignored;
    acceptor_.close(ignored);  // the cancelled accept then lets go of this loop, which ends
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer pause_;
  AcceptBackoff backoff_;
  McpShared shared_;
  std::shared_ptr<ListenerClosed> closed_;
  bool stopped_ = false;
};

}  // namespace

fw::Result<tcp::acceptor> open_mcp_listener(net::io_context& io, std::uint16_t port) {
  tcp::acceptor acceptor(net::make_strand(io));
  error_code ec;
  acceptor.open(tcp::v4(), ec);
#ifndef _WIN32
  // On Linux this only lets the port be bound again while connections of an earlier run are
  // still open or in TIME_WAIT; a second listener on the port is still refused. (On Windows the
  // option would let another program take over the port, so it stays off there.)
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
  if (!ec) acceptor.listen(128, ec);
  if (ec) {
    if (ec == net::error::address_in_use)
      return fw::error("port " + std::to_string(port) + " is in use by another program");
    return fw::error("could not listen on port " + std::to_string(port) + ": " +
                     listen_error_text(ec));
  }
  return acceptor;
}

ShutdownSender run_mcp_accept_loop(net::io_context& io, tcp::acceptor acceptor, McpShared shared,
                                   std::shared_ptr<ListenerClosed> closed) {
  auto listener =
      std::make_shared<McpListener>(io, std::move(acceptor), std::move(shared), std::move(closed));
  std::weak_ptr<McpListener> weak = listener;
  listener->start();
  return ShutdownSender([weak] {
    if (auto l = weak.lock()) l->signal_stop();
  });
}

}  // namespace tl::desktop
