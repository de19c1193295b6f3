// Many agents at once, a stop in the middle, and clients that vanish while they wait: every
// request ends with exactly one response or a closed connection.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "endpoint_fixture.hpp"

namespace tl::desktop {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Also passed as max_connections, so all thousand agents can hold a place at once and none is
// turned away by the cap.
constexpr int kClients = 1000;
// Each agent sends its requests one after another on one connection, so at most 1000 × 4 = 4000
// requests reach the endpoint.
constexpr int kRequestsPerClient = 4;

// Each request ends in exactly one counter; the counters are atomic because two threads run the
// same io_context.
struct Tally {
  std::atomic<int> answered{0}, stopped{0}, wrong{0}, closed{0}, vanished{0};
};

// Every handler captures shared_from_this(), so an agent lives exactly as long as it has an
// operation pending and is freed after its last handler returns.
class Agent : public std::enable_shared_from_this<Agent> {
 public:
  Agent(net::io_context& io, std::uint16_t port, int index, Tally& tally,
        std::function<void()> on_response)
      : socket_(io),
        port_(port),
        index_(index),
        tally_(tally),
        on_response_(std::move(on_response)) {}

  void start() {
    socket_.async_connect({net::ip::address_v4::loopback(), port_},
                          [self = shared_from_this()](boost::system::error_code ec) {
                            // A failed connect reaches give_up() with sent_ 0, so all 4 requests
                            // count as closed: 4 - 0 + 0.
                            if (ec) return self->give_up();
                            self->send();
                          });
  }

 private:
  void send() {
    // Unique per agent and request, e.g. "agent-7-2" for agent 7's third request, so an echo that
    // went to the wrong connection counts as wrong.
    body_ = "agent-" + std::to_string(index_) + "-" + std::to_string(sent_);
    req_ = {http::verb::post, "/mcp", 11};
    req_.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req_.body() = body_;
    req_.prepare_payload();
    // Counted before the write, so inside the handler sent_ == 2 means the second request has just
    // been written.
    ++sent_;
    http::async_write(socket_, req_,
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (ec) return self->give_up();
                        // Every tenth agent goes away while its second request waits.
                        if (self->index_ % 10 == 0 && self->sent_ == 2) {
                          // Counts agents, not requests: indices 0, 10, …, 990 make at most 100.
                          self->tally_.vanished += 1;
                          boost::system::error_code ignored;
                          self->socket_.close(ignored);
                          return;
                        }
                        self->read();
                      });
  }

  void read() {
    res_ = {};
    http::async_read(socket_, buffer_, res_,
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                       if (ec) return self->give_up();
                       // Only two outcomes are correct: the echo of this agent's own body, or the
                       // 503 text sent when the endpoint is shut down.
                       if (self->res_.result_int() == 200 && self->res_.body() == self->body_)
                         self->tally_.answered += 1;
                       else if (self->res_.result_int() == 503 &&
                                self->res_.body() == "Tessaloume stopped answering")
                         self->tally_.stopped += 1;
                       else
                         self->tally_.wrong += 1;
                       // Called before the next send, so the response count can reach the stop
                       // threshold while other agents still have requests to send.
                       self->on_response_();
                       // The next request is written only after the previous answer, keeping one
                       // request in flight per connection.
                       if (self->sent_ < kRequestsPerClient) self->send();
                     });
  }

  // The request in flight (or every request not yet sent) ends with a closed connection.
  void give_up() { tally_.closed += kRequestsPerClient - sent_ + (sent_ > 0 ? 1 : 0); }

  tcp::socket socket_;
  std::uint16_t port_;
  int index_;
  Tally& tally_;
  std::function<void()> on_response_;
  int sent_ = 0;
  std::string body_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
  boost::beast::flat_buffer buffer_;
};

class Load : public testing::EndpointTest {};

TEST_F(Load, ThousandAgentsWithAStopInTheMiddle) {
  start(McpEndpointSettings{.max_connections = kClients});
  page.set_mode(testing::FakePage::Mode::Echo);
  Tally tally;
  std::atomic<int> responses{0};
  std::atomic<bool> stop_requested{false};
  std::promise<void> stop_now;
  auto stop_future = stop_now.get_future();
  // Shutdown runs on its own thread rather than inside an io handler, so the handlers keep reading
  // while the endpoint stops.
  std::thread stopper([&] {
    if (stop_future.wait_for(std::chrono::seconds(120)) == std::future_status::ready)
      mcp_pipe_shutdown(*pipe);
  });

  net::io_context io;
  for (int i = 0; i < kClients; ++i) {
    // The threshold is 4000 / 3 = 1333 responses; exchange() makes sure the promise is set only
    // once.
    std::make_shared<Agent>(io, port, i, tally, [&] {
      if (++responses == kClients * kRequestsPerClient / 3 && !stop_requested.exchange(true))
        stop_now.set_value();
    })->start();
  }
  std::thread helper([&] { io.run(); });
  io.run();
  helper.join();
  // If fewer than 1333 responses ever arrived, the promise is set here so the stopper wakes, stops
  // the endpoint and can be joined.
  if (!stop_requested.exchange(true)) stop_now.set_value();
  stopper.join();

  const int vanished_requests = tally.vanished.load();
  const int total = tally.answered + tally.stopped + tally.wrong + tally.closed + vanished_requests;
  // Vanished agents drop their last two requests (the one in flight and the ones never sent).
  EXPECT_EQ(tally.wrong.load(), 0);
  // With 100 vanished agents the expected total is 4000 - 100 × 2 = 3800: each of them leaves its
  // last two requests uncounted.
  EXPECT_EQ(total, kClients * kRequestsPerClient - vanished_requests * (kRequestsPerClient - 2));
  // More answers than agents shows that the 200s were not limited to each agent's first request
  // before the stop.
  EXPECT_GT(tally.answered.load(), kClients);
  // Nothing is left waiting once every answer has been given or the table emptied.
  for (int i = 0; i < 200 && pipe->pending->size() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After the load every pending entry must be gone; the loop above gives the endpoint up to two
  // seconds to reach that.
  EXPECT_EQ(pipe->pending->size(), 0u);
}

}  // namespace
}  // namespace tl::desktop
