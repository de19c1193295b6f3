// The endpoint within the process's means: a cap on open connections, a pause while accepting
// fails for want of descriptors, no place for other users' programs, and a plain answer when it
// cannot be told whose program is calling.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "endpoint_fixture.hpp"
#include "mcp_pipe/peer_check.hpp"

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

// Whether a peer is another user's or cannot be told are different answers: only the first is
// closed unanswered, the second is told the reason, and neither reaches the page.
TEST_F(Limits, APeerWhoseUserCannotBeToldIsAnswered503WithTheReason) {
  start(McpEndpointSettings{.peer_check = [](const auto&) -> peer_user::Verdict {
    return fw::error("open /proc/net/tcp: Too many open files");
  }});
  page.set_mode(FakePage::Mode::Echo);
  RawClient c(port);
  ASSERT_TRUE(c.send(post("{}")));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body,
            "cannot tell which user's program is calling: open /proc/net/tcp: Too many "
            "open files");
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(c.closed_by_server());

  start(McpEndpointSettings{.peer_check = [](const auto&) -> peer_user::Verdict {
    return peer_user::Whose::AnotherUser;
  }});
  RawClient other(port);
  other.send(post("{}"));
  EXPECT_TRUE(other.closed_by_server());
  EXPECT_TRUE(other.unread().empty());
  EXPECT_TRUE(page.events().empty());
  EXPECT_EQ(pipe->next_id->load(), 0u);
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

// A low soft limit on descriptors with every one under it taken, until restore() or the end of
// the object.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &before_) == 0;
    const int highest = ::open("/dev/null", O_RDONLY);
    ok_ = ok_ && highest >= 0;
    if (!ok_) return;
    ::close(highest);
    rlimit low = before_;
    low.rlim_cur = static_cast<rlim_t>(highest + 64);
    ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    // An accept that finds no connection still holds a descriptor for the length of the call,
    // so a filling that runs beside one can end with a descriptor left free: it fills again until
    // a pause has freed nothing more.
    fill();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (fill() == 0) break;
    }
  }
  ~DescriptorsTaken() { restore(); }

  bool ok() const { return ok_; }
  void leave_one() {
    ::close(filler_.back());
    filler_.pop_back();
  }
  // The limit first: freeing the fillers one by one would let the accept take the first free
  // descriptor while the owner lookup that follows still finds none.
  void restore() {
    if (!ok_) return;
    ::setrlimit(RLIMIT_NOFILE, &before_);
    for (int fd : filler_) ::close(fd);
    filler_.clear();
    ok_ = false;
  }

 private:
  std::size_t fill() {
    const auto had = filler_.size();
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler_.push_back(fd);
    return filler_.size() - had;
  }

  rlimit before_{};
  std::vector<int> filler_;
  bool ok_ = false;
};

TEST_F(Limits, WithoutDescriptorsTheLoopPausesAndThenServesTheWaitingConnection) {
  page.set_mode(FakePage::Mode::Echo);
  // One exchange first, so that the loop is waiting for the next connection, not still starting.
  auto warm = exchange(post("warm"));
  ASSERT_TRUE(warm);
  // The client's socket first, then a low soft limit with every descriptor under it taken: the
  // connection waits in the system's queue and every accept fails.
  auto client = std::make_unique<RawClient>(std::chrono::seconds(10));
  DescriptorsTaken taken;
  ASSERT_TRUE(taken.ok());
  const bool connected = client->connect(port);
  const bool sent = connected && client->send(post("late"));

  const auto cpu_before = cpu_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto spent = cpu_time() - cpu_before;

  taken.restore();
  ASSERT_TRUE(connected);
  ASSERT_TRUE(sent);
  // Retrying at once would keep a core busy for the whole half second.
  EXPECT_LT(spent, std::chrono::milliseconds(100));
  auto r = client->read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "late");
}

// A connection accepted with the last free descriptor leaves none for the look at the system's
// socket tables: its user cannot be told, and the agent learns why rather than being called
// another user's program.
TEST_F(Limits, WithTheLastDescriptorTakenTheAgentIsToldWhyItIsNotServed) {
  page.set_mode(FakePage::Mode::Echo);
  ASSERT_TRUE(exchange(post("warm")));
  auto client = std::make_unique<RawClient>(std::chrono::seconds(10));
  DescriptorsTaken taken;
  ASSERT_TRUE(taken.ok());
  taken.leave_one();  // for the accept
  const bool sent = client->connect(port) && client->send(post("{}"));
  auto r = sent ? client->read_response() : std::nullopt;
  taken.restore();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_TRUE(r->body.starts_with("cannot tell which user's program is calling: ")) << r->body;
  EXPECT_NE(r->body.find("Too many open files"), std::string::npos) << r->body;
  EXPECT_TRUE(page.events().size() == 1);  // the warm-up alone
  // With descriptors back, the next connection is served.
  auto again = exchange(post("again"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// Connections of another user, held open by a child process running as `uid` until this object
// goes: every even one idle, every odd one with half a request head sent.
class HeldByAnotherUser {
 public:
  HeldByAnotherUser(std::uint16_t port, uid_t uid, int count) {
    if (::pipe(report_) != 0 || ::pipe(hold_) != 0) return;
    const std::string half =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::vector<pollfd> fds(static_cast<std::size_t>(count));  // no allocation after the fork
    child_ = ::fork();
    if (child_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::close(report_[0]);
      ::close(hold_[1]);
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
      for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
        if (i % 2 == 1) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        fds[static_cast<std::size_t>(i)] = {fd, POLLIN, 0};
      }
      ::write(report_[1], "r", 1);
      // How many of them the server has ended within three seconds.
      int ended = 0;
      for (int round = 0; round < 300 && ended < count; ++round) {
        ::poll(fds.data(), fds.size(), 10);
        for (auto& p : fds) {
          if (p.fd < 0 || p.revents == 0) continue;
          char c;
          if (::recv(p.fd, &c, 1, MSG_DONTWAIT) <= 0) {
            ++ended;
            p.fd = -1;
          }
        }
      }
      ::write(report_[1], &ended, sizeof ended);
      char c;
      ::read(hold_[0], &c, 1);  // holds the rest until the test lets go
      ::_exit(0);
    }
    ::close(report_[1]);
    ::close(hold_[0]);
  }
  ~HeldByAnotherUser() {
    ::close(hold_[1]);
    ::close(report_[0]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }

  // Waits until every connection is made.
  bool ready() { return read_report(&ready_byte_, 1); }
  // How many connections the server ended within three seconds of the last one made.
  int ended() {
    int n = -1;
    return read_report(&n, sizeof n) ? n : -1;
  }

 private:
  bool read_report(void* into, std::size_t size) {
    pollfd p{report_[0], POLLIN, 0};
    return ::poll(&p, 1, 30000) > 0 && ::read(report_[0], into, size) == static_cast<ssize_t>(size);
  }

  int report_[2] = {-1, -1};
  int hold_[2] = {-1, -1};
  pid_t child_ = -1;
  char ready_byte_ = 0;
};

TEST_F(Limits, AnotherUsersHeldConnectionsLeaveTheAgentAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  page.set_mode(FakePage::Mode::Echo);
  constexpr uid_t kNobody = 65534;
  constexpr int kHeld = 300;  // more than the cap on open connections
  HeldByAnotherUser attacker(port, kNobody, kHeld);
  ASSERT_TRUE(attacker.ready());
  for (int attempt = 0; attempt < 15; ++attempt) {
    const auto t0 = std::chrono::steady_clock::now();
    RawClient own(port, std::chrono::seconds(1));
    ASSERT_TRUE(own.send(post("{}")));
    auto r = own.read_response();
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r) << "attempt " << attempt;
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(took, std::chrono::seconds(1)) << "attempt " << attempt;
  }
  // Closed at once, before any of them took a place or sent a byte to the page.
  EXPECT_EQ(attacker.ended(), kHeld);
  EXPECT_EQ(page.events().size(), 15u);
}
#endif

}  // namespace
}  // namespace tl::desktop::testing
