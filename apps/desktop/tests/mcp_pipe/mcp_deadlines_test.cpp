// Connections of this user that stop doing their part give their place back within the
// deadlines, while a request that waits for the page keeps its own, longer wait.
#include "endpoint_fixture.hpp"

namespace tl::desktop::testing {
namespace {

using namespace std::chrono_literals;

class Deadlines : public EndpointTest {
 protected:
  // Whether the count of open connections comes to `n` within `within`.
  bool open_connections_reach(std::size_t n, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (pipe->connections.open() != n) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

TEST_F(Deadlines, HalfSentHeadsAllEndWithinTheHeadDeadlineAndTheAgentIsAnsweredAfter) {
  page.set_mode(FakePage::Mode::Echo);
  constexpr int kHalfHeads = 300;  // more than the cap: the rest are closed at once
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < kHalfHeads; ++i) {
    held.push_back(std::make_unique<RawClient>(port));
    held.back()->send("POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\n");
  }
  // All of them ended by the deadline, with room for a loaded machine.
  const auto until = std::chrono::steady_clock::now() + kHeadDeadline + 3s;
  int ended = 0;
  for (auto& c : held) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!c->quiet_for(std::max(left, 1ms)) && c->closed_by_server()) ++ended;
  }
  EXPECT_EQ(ended, kHalfHeads);
  auto r = exchange(post("after"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "after");
}

// Each way of holding a connection without moving it on, with short deadlines. The client keeps
// its end open and reads nothing unless the case says so.
TEST_F(Deadlines, ConnectionsThatStopGiveTheirPlaceBack) {
  start(McpEndpointSettings{.head_deadline = 300ms, .stall_deadline = 300ms});
  page.set_mode(FakePage::Mode::Echo);
  const std::string big(16 << 20, 'x');  // more than the socket buffers hold
  struct Case {
    const char* name;
    std::string bytes;
    bool read_one_answer;
  };
  const Case cases[] = {
      {"silent from the start", "", false},
      {"idle after an answer", post("a"), true},
      {"half a head", "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\n", false},
      {"a body that stops",
       http_request("POST /mcp HTTP/1.1", {"Host: " + host(), "Content-Length: 100"}, "only ten.."),
       false},
      {"a refusal whose body never comes",
       http_request("POST /elsewhere HTTP/1.1", {"Host: " + host(), "Content-Length: 100000"}),
       true},
      {"an answer never read", post(big), false},
  };
  for (const auto& c : cases) {
    // Wine lets a write that waits for the client outlast the close of its socket.
    if (running_under_wine() && c.bytes.size() > big.size()) continue;
    RawClient client(port);
    ASSERT_TRUE(client.send(c.bytes)) << c.name;
    if (c.read_one_answer) {
      ASSERT_TRUE(client.read_response()) << c.name;
    }
    ASSERT_TRUE(open_connections_reach(1, 3s)) << c.name;  // accepted
    EXPECT_TRUE(open_connections_reach(0, 3s)) << c.name;
  }
}

TEST_F(Deadlines, ARequestWaitingForThePageOutlivesThemAndTheConnectionCarriesOn) {
  start(McpEndpointSettings{.head_deadline = 300ms, .stall_deadline = 300ms});
  RawClient c(port);
  ASSERT_TRUE(c.send(post("slow")));
  auto events = page.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  std::this_thread::sleep_for(1s);
  mcp_respond(*pipe, events[0].id, "done");
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "done");
  page.set_mode(FakePage::Mode::Echo);
  ASSERT_TRUE(c.send(post("next")));
  auto next = c.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "next");
}

}  // namespace
}  // namespace tl::desktop::testing
