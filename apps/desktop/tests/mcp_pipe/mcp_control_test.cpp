// Starting, restarting and stopping the endpoint, and what each leaves running.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "endpoint_fixture.hpp"
#include "mcp_pipe/mcp_listener.hpp"

namespace tl::desktop {
namespace {

using testing::FakePage;
using testing::RawClient;
using testing::start_and_wait;

class Control : public ::testing::Test {
 protected:
  void TearDown() override {
    mcp_pipe_shutdown(*pipe);
    runtime.shutdown();
  }
  fw::Result<std::uint16_t> start(std::uint16_t port) {
    return start_and_wait(pipe, runtime.io(), port, page.emitter());
  }
  // A port that is free right now.
  static std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
  }

  fw::Runtime runtime{2, 1};
  std::shared_ptr<McpPipe> pipe = std::make_shared<McpPipe>();
  FakePage page{pipe};
};

TEST_F(Control, StartAnswersAndRecordsThePortAndStopClearsIt) {
  EXPECT_FALSE(mcp_pipe_port(*pipe));
  const auto wanted = free_port();
  auto r = start(wanted);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, wanted);
  EXPECT_EQ(mcp_pipe_port(*pipe), wanted);
  EXPECT_TRUE(RawClient(wanted).connected());
  mcp_pipe_shutdown(*pipe);
  EXPECT_FALSE(mcp_pipe_port(*pipe));
  EXPECT_TRUE(testing::connect_refused_soon(wanted));
  mcp_pipe_shutdown(*pipe);  // a second stop finds nothing and changes nothing
  EXPECT_FALSE(mcp_pipe_port(*pipe));
}

TEST_F(Control, PortZeroAnswersTheBoundPortAndItsHostCheckPasses) {
  auto r = start(0);
  ASSERT_TRUE(r.ok());
  ASSERT_NE(*r, 0);
  EXPECT_EQ(mcp_pipe_port(*pipe), *r);
  page.set_mode(FakePage::Mode::Echo);
  RawClient c(*r);
  c.send(testing::mcp_post(*r, "ping"));
  auto resp = c.read_response();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
}

TEST_F(Control, PortInUseByAnotherProgramLeavesNothingRunning) {
  ASSERT_TRUE(start(0).ok());
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto taken = other.local_endpoint().port();
  auto r = start(taken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "port " + std::to_string(taken) + " is in use by another program");
  EXPECT_FALSE(mcp_pipe_port(*pipe));  // the endpoint that ran before was stopped
}

TEST_F(Control, NoOtherSocketCanShareTheListeningAddress) {
  namespace net = boost::asio;
  auto listener = open_mcp_listener(runtime.io(), 0);
  ASSERT_TRUE(listener.ok()) << listener.error();
  net::ip::tcp::acceptor::reuse_address reuse;
  listener->get_option(reuse);
#ifdef _WIN32
  // There the option would let another program bind the same address and take connections.
  EXPECT_FALSE(reuse.value());
#else
  // Here it only lets a restart bind while old connections linger; a listener stays exclusive.
  EXPECT_TRUE(reuse.value());
#endif
  // A program that asks to share the address is refused while the endpoint listens.
  net::io_context io;
  net::ip::tcp::acceptor other(io);
  other.open(net::ip::tcp::v4());
  other.set_option(net::ip::tcp::acceptor::reuse_address(true));
  boost::system::error_code ec;
  other.bind(listener->local_endpoint(), ec);
  EXPECT_TRUE(ec) << "a second socket bound the endpoint's address";
}

TEST_F(Control, RestartOnTheSamePortReleasesWaitersAndListensAgain) {
  const auto p = free_port();
  ASSERT_TRUE(start(p).ok());
  RawClient waiting(p);
  waiting.send(testing::mcp_post(p, "w"));
  page.wait_events(1);
  RawClient idle(p);  // an open connection of the old run keeps the port in use by connections
  auto r = start(p);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, p);
  auto answer = waiting.read_response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "Tessaloume stopped answering");
  page.set_mode(FakePage::Mode::Echo);
  RawClient fresh(p);
  fresh.send(testing::mcp_post(p, "new"));
  auto resp = fresh.read_response();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, "new");
}

TEST_F(Control, StopThenStartAtOnceOnTheSamePort) {
  const auto p = free_port();
  for (int i = 0; i < 20; ++i) {
    auto r = start(p);
    ASSERT_TRUE(r.ok()) << i << ": " << r.error();
    mcp_pipe_shutdown(*pipe);
  }
}

TEST_F(Control, StartOnAnotherPortStopsTheOldOne) {
  auto first = start(0);
  auto second = start(0);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_NE(*first, *second);
  EXPECT_EQ(mcp_pipe_port(*pipe), *second);
  EXPECT_TRUE(testing::connect_refused_soon(*first));
  EXPECT_TRUE(RawClient(*second).connected());
}

TEST_F(Control, ConcurrentStartsLeaveTheLastRecordedRunning) {
  auto a = std::async(std::launch::async, [&] { return start(0); });
  auto b = std::async(std::launch::async, [&] { return start(0); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  auto recorded = mcp_pipe_port(*pipe);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(*recorded == *ra || *recorded == *rb);
  const auto other = *recorded == *ra ? *rb : *ra;
  EXPECT_TRUE(testing::connect_refused_soon(other));
  EXPECT_TRUE(RawClient(*recorded).connected());
}

TEST_F(Control, ListensOnIpv4LoopbackOnly) {
  auto r = start(0);
  ASSERT_TRUE(r.ok());
  testing::NativeSocket fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_NE(fd, testing::kNoSocket);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(*r);
  addr.sin6_addr = in6addr_loopback;
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  testing::close_socket(fd);
}

TEST_F(Control, StopWithoutARunStillFailsWaitingRequests) {
  ASSERT_TRUE(start(0).ok());
  const auto p = *mcp_pipe_port(*pipe);
  RawClient c(p);
  c.send(testing::mcp_post(p, "w"));
  page.wait_events(1);
  // Simulate a request left from an earlier run: stop once (no waiting entry is kept by the first
  // stop), register a new wait, then stop with nothing running.
  mcp_pipe_shutdown(*pipe);
  ASSERT_TRUE(c.read_response());
  c.send(testing::mcp_post(p, "again"));  // the stopped run's connection still delivers requests
  page.wait_events(2);
  EXPECT_EQ(pipe->pending->size(), 1u);
  mcp_pipe_shutdown(*pipe);
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
}

TEST(ControlRuntime, RuntimeEndClosesWaitingConnectionsWithoutAnAnswer) {
  auto pipe = std::make_shared<McpPipe>();
  FakePage page(pipe);
  auto runtime = std::make_unique<fw::Runtime>(2, 1);
  auto port = start_and_wait(pipe, runtime->io(), 0, page.emitter());
  ASSERT_TRUE(port.ok());
  RawClient waiting(*port);
  waiting.send(testing::mcp_post(*port, "w"));
  page.wait_events(1);
  runtime.reset();  // the runtime ends with its tasks: connections, the accept loop
  EXPECT_TRUE(waiting.closed_by_server());
  EXPECT_TRUE(waiting.unread().empty());
  EXPECT_FALSE(RawClient(*port).connected());
  mcp_pipe_shutdown(
      *pipe);  // the loop is gone: the signal finds nobody, waiting entries are dropped
  EXPECT_EQ(pipe->pending->size(), 0u);
}

}  // namespace
}  // namespace tl::desktop
