// Feeds arbitrary bytes to one agent connection, as a client would send them, then ends the
// client's sending side and reads until the server closes. The server must neither crash, nor leak,
// nor keep the connection open once the client has stopped sending.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "mcp_pipe/mcp_connection.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "tl/fw/runtime.hpp"

namespace {

using namespace tl::desktop;

struct Harness {
  tl::fw::Runtime runtime{2, 1};
  std::shared_ptr<McpPipe> pipe = std::make_shared<McpPipe>();
  McpShared shared;

  Harness() {
    auto pending = pipe->pending;
    // The page answers with the body, without text, not at all (the short deadline ends it), or
    // cannot take the event, by turns.
    shared.emitter =
        std::make_shared<const McpEmitter>([pending](std::uint64_t id, std::string body) {
          switch (id % 4) {
            case 0:
              pending->respond(id, std::move(body));
              return true;
            case 1:
              pending->respond(id, std::nullopt);
              return true;
            case 2:
              return true;
            default:
              return false;
          }
        });
    shared.pending = pipe->pending;
    shared.next_id = pipe->next_id;
    shared.port = 47831;
    shared.answer_deadline = std::chrono::milliseconds(1);
  }
};

Harness& harness() {
  static auto* h = new Harness;  // lives for the whole run
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = harness();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  {
    boost::asio::ip::tcp::socket server(boost::asio::make_strand(h.runtime.io()));
    boost::system::error_code ec;
    server.assign(boost::asio::ip::tcp::v4(), fds[1], ec);
    if (ec) std::abort();
    serve_mcp_connection(std::move(server), h.shared,
                         *h.shared.connections.try_take(std::numeric_limits<std::size_t>::max()));
  }
  const int client = fds[0];
  ::fcntl(client, F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  bool write_open = true;
  char sink[65536];
  for (;;) {
    if (write_open && sent == size) {
      ::shutdown(client, SHUT_WR);
      write_open = false;
    }
    pollfd p{client, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 10000) <= 0) std::abort();  // the server kept a finished client waiting
    if (p.revents & POLLOUT) {
      auto n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) write_open = false;  // the server closed on us
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      auto n = ::recv(client, sink, sizeof sink, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    }
  }
  ::close(client);
  h.pipe->pending->clear();  // entries of requests whose client left
  return 0;
}
