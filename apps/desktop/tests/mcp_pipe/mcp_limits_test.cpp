// The endpoint within the process's means: a cap on open connections, a pause while accepting
// fails for want of descriptors, and no service to other users' programs.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "endpoint_fixture.hpp"
#include "mcp_pipe/peer_user.hpp"

namespace tl::desktop::testing {
namespace {

class Limits : public EndpointTest {};

TEST_F(Limits, ConnectionsOverTheCapAreClosedAtOnce) {
  constexpr std::size_t kCap = 3;
  start(McpEndpointSettings{.max_connections = kCap});
  page.set_mode(FakePage::Mode::Echo);
  std::vector<std::unique_ptr<RawClient>> open;
  for (std::size_t i = 0; i < kCap; ++i) {
    open.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(open.back()->send(post("a")));
    auto r = open.back()->read_response();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200);
  }
  {
    RawClient over(port);
    ASSERT_TRUE(over.connected());  // the system's queue takes it; the loop then closes it
    EXPECT_TRUE(over.closed_by_server());
  }
  // A closed connection gives its place to the next one.
  open.pop_back();
  for (int i = 0; i < 100 && pipe->connections.open() >= kCap; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RawClient next(port);
  ASSERT_TRUE(next.send(post("b")));
  auto r = next.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

#ifndef _WIN32  // descriptor limits and other users' programs, made with POSIX calls
// Process CPU time, user and system together.
std::chrono::microseconds cpu_time() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return us(u.ru_utime) + us(u.ru_stime);
}

TEST_F(Limits, WithoutDescriptorsTheLoopPausesAndThenServesTheWaitingConnection) {
  page.set_mode(FakePage::Mode::Echo);
  // One exchange first, so that the loop is waiting for the next connection, not still starting.
  auto warm = exchange(post("warm"));
  ASSERT_TRUE(warm);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The client's socket first, then a low soft limit with every descriptor under it taken: the
  // connection waits in the system's queue and every accept fails.
  auto client = std::make_unique<RawClient>(std::chrono::seconds(10));
  int highest = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(highest, 0);
  ::close(highest);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(highest + 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // An accept that finds no connection still holds a descriptor for the length of the call, so
  // a filling that runs beside one can end with a descriptor left free: it fills again until a
  // pause has freed nothing more.
  std::vector<int> filler;
  auto fill = [&filler] {
    const auto had = filler.size();
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
    return filler.size() - had;
  };
  fill();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fill() == 0) break;
  }
  const bool connected = client->connect(port);
  const bool sent = connected && client->send(post("late"));

  const auto cpu_before = cpu_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto spent = cpu_time() - cpu_before;

  // The limit first: freeing the fillers one by one would let the accept take the first free
  // descriptor while the owner lookup that follows still finds none, and refuse the client.
  ::setrlimit(RLIMIT_NOFILE, &before);
  for (int fd : filler) ::close(fd);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(sent);
  // Retrying at once would keep a core busy for the whole half second.
  EXPECT_LT(spent, std::chrono::milliseconds(100));
  auto r = client->read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "late");
}

// Runs `request` as the user `uid` in a child process; answers the response's first bytes.
std::string exchange_as(std::uint16_t port, uid_t uid, const std::string& request) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after a fork of a threaded process.
    ::close(out[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      ::_exit(5);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) ::write(out[1], buf, static_cast<size_t>(n));
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  pollfd p{out[0], POLLIN, 0};
  char buf[4096];
  while (::poll(&p, 1, 10000) > 0) {
    auto n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: " + std::to_string(status);
  return got;
}

TEST_F(Limits, AnotherUsersProgramIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  page.set_mode(FakePage::Mode::Echo);
  constexpr uid_t kNobody = 65534;
  const std::string response = exchange_as(port, kNobody, post("{}"));
  EXPECT_TRUE(response.starts_with("HTTP/1.1 403 Forbidden\r\n")) << response;
  EXPECT_TRUE(response.ends_with("\r\n\r\nforbidden: another user's program")) << response;
  EXPECT_NE(response.find("connection: close\r\n"), std::string::npos) << response;
  EXPECT_TRUE(page.events().empty());
  EXPECT_EQ(pipe->next_id->load(), 0u);
  // This user's own programs are served as before.
  const std::string own = exchange_as(port, ::geteuid(), post("{}", {"Connection: close"}));
  EXPECT_TRUE(own.starts_with("HTTP/1.1 200 OK\r\n")) << own;
}
#endif

}  // namespace
}  // namespace tl::desktop::testing
