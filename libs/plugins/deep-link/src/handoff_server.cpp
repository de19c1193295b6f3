/*
 * Accepts hand-off connections on a Unix socket and turns each one into a single decoded message.
 * Accepting runs on the server's strand, and each accepted socket gets a fresh strand and a
 * HandoffConnection. The connection reads one newline-ended line under a deadline, decodes it,
 * passes it to on_handoff_ and answers "ok\n". Connections keep the server alive and count
 * themselves in open_, which caps how many are read at once.
 */
#include "tl/plugins/deep_link/handoff_server.hpp"

#include <cstdio>
#include <string>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "tl/peer_user/peer_user.hpp"

namespace tl::plugins::deep_link {

namespace net = boost::asio;
using local = net::local::stream_protocol;

namespace {

void log_dropped(std::string_view why) {
  std::fprintf(stderr, "deep link: dropped a hand-off from another launch: %.*s\n",
               static_cast<int>(why.size()), why.data());
}

}  // namespace

class HandoffConnection : public std::enable_shared_from_this<HandoffConnection> {
 public:
  HandoffConnection(std::shared_ptr<HandoffServer> server, local::socket socket)
      : server_(std::move(server)),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(kMaxHandoffBytes + 1) {}
  // accept counted this connection before making it; the count drops once, when the last handler
  // lets the connection go.
  ~HandoffConnection() { server_->open_.fetch_sub(1); }

  void start() {
    timer_.expires_after(HandoffServer::kReadDeadline);
    // When the deadline passes, the socket is closed. The pending read then ends with
    // operation_aborted, so the drop is logged only here.
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      log_dropped("nothing arrived in time");
      self->socket_.close(ec);
    });
    net::async_read_until(socket_, buffer_, '\n',
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                            self->on_read(ec, n);
                          });
  }

 private:
  void on_read(boost::system::error_code ec, std::size_t n) {
    timer_.cancel();
    if (ec) {
      // not_found means the buffer, one byte larger than kMaxHandoffBytes, filled up without a
      // newline. An end of stream with nothing read is a plain close and is not logged.
      if (ec == net::error::not_found)
        log_dropped("message too large");
      else if (ec != net::error::operation_aborted && ec != net::error::eof)
        log_dropped(ec.message());
      else if (ec == net::error::eof && buffer_.size() > 0)
        log_dropped("message without its end");
      return;
    }
    // n counts the newline, so the first n - 1 bytes are the message; anything read past it is
    // ignored.
    std::string line(net::buffers_begin(buffer_.data()),
                     net::buffers_begin(buffer_.data()) + n - 1);
    auto handoff = decode_handoff(line);
    if (!handoff) {
      log_dropped(handoff.error());
      return;
    }
    server_->on_handoff_(std::move(handoff).value());
    // The acknowledgement goes out only after on_handoff_ has run, and its handler holds the
    // connection until the write ends.
    net::async_write(socket_, net::buffer(kAck),
                     [self = shared_from_this()](boost::system::error_code, std::size_t) {});
  }

  static constexpr std::string_view kAck = "ok\n";
  std::shared_ptr<HandoffServer> server_;
  local::socket socket_;
  net::steady_timer timer_;
  net::streambuf buffer_;
};

HandoffServer::HandoffServer(net::io_context& io, int listen_fd, OnHandoff on_handoff)
    : io_(io),
      strand_(net::make_strand(io)),
      acceptor_(strand_, local(), listen_fd),
      backoff_(strand_),
      on_handoff_(std::move(on_handoff)) {}

void HandoffServer::start() {
  net::post(strand_, [self = shared_from_this()] { self->accept(); });
}

void HandoffServer::stop() {
  // Set before the close is posted, so handlers already queued return instead of accepting again.
  stopped_ = true;
  net::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
    self->backoff_.cancel();
  });
}

void HandoffServer::accept() {
  if (stopped_) return;
  acceptor_.async_accept(
      net::make_strand(io_),
      [self = shared_from_this()](boost::system::error_code ec, local::socket socket) {
        if (self->stopped_) return;
        if (ec) {
          // Out of descriptors and the like: wait instead of spinning on the same error.
          self->backoff_.expires_after(std::chrono::milliseconds(100));
          self->backoff_.async_wait([self](boost::system::error_code) { self->accept(); });
          return;
        }
        // When kMaxConnections reads are already open, or the peer runs as another user, the
        // socket is closed unread and accepting goes on.
        if (self->open_.load() >= kMaxConnections ||
            !peer_user::is_this_user(peer_user::of_unix_socket(socket.native_handle()))) {
          socket.close(ec);
        } else {
          self->open_.fetch_add(1);
          std::make_shared<HandoffConnection>(self, std::move(socket))->start();
        }
        self->accept();
      });
}

}  // namespace tl::plugins::deep_link
