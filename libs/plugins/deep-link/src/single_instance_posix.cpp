/*
 * Implements the same POSIX single-instance claim as above, but through an `OpenFolder`, whose
 * directory-relative helpers create the lock, remove the stale socket and set the socket's
 * permissions. A launch that finds the lock taken connects without blocking and checks that the
 * socket's peer is this user before it keeps the connection. The later steps still run in order:
 * `claim`, then `serve` on the first guard or `hand_off` on the others, with `stop` before
 * release.
 */
#include "tl/plugins/deep_link/single_instance.hpp"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tl/disk/posix.hpp"
#include "tl/peer_user/peer_user.hpp"
#include "tl/plugins/deep_link/handoff_server.hpp"
#include "tl/plugins/deep_link/open_folder.hpp"

namespace tl::plugins::deep_link {

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

std::string sys_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Without waiting: a blocking connect to an instance whose queue is full (it stopped accepting)
// would wait until it accepts again, perhaps never. Every later step waits with a deadline.
int connect_to(const sockaddr_un& addr) {
  // The descriptor stays non-blocking after connecting, so every send and receive in `hand_off` is
  // paced by `poll`.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// `other` is left with -1 as its socket, so its destructor closes nothing.
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this == &other) return *this;
  stop();
  first_ = other.first_;
  lock_ = std::move(other.lock_);
  socket_fd_ = std::exchange(other.socket_fd_, -1);
  server_ = std::move(other.server_);
  return *this;
}

// After `serve`, `socket_fd_` is -1, and only the server holds the listening descriptor.
InstanceGuard::~InstanceGuard() {
  stop();
  if (socket_fd_ >= 0) ::close(socket_fd_);
}

fw::Result<InstanceGuard> InstanceGuard::claim(const OpenFolder& folder,
                                               std::chrono::milliseconds wait) {
  InstanceGuard guard;
  // A bad socket address fails here, before any file is opened.
  auto addr = folder.socket_address(kSocketName);
  if (!addr) return std::move(addr).take_error();
  std::error_code ec;
  guard.lock_ = disk::open_in(folder.folder(), kLockName,
                              {.read = true,
                               .write = true,
                               .create = disk::OpenMode::Create::IfMissing,
                               .permissions = S_IRUSR | S_IWUSR},
                              ec);
  if (ec) return fw::error("open instance lock: " + ec.message());

  auto deadline = Clock::now() + wait;
  for (;;) {
    if (::flock(guard.lock_.native(), LOCK_EX | LOCK_NB) == 0) {
      // Ours now; a socket file left behind by a crashed instance goes.
      disk::remove_in(folder.folder(), kSocketName, ec);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return fw::error(sys_error("instance socket"));
      // Cleared so that an error from the removal above is not taken for a bind error.
      ec.clear();
      // Each step runs only if the ones before it succeeded, so `ec` carries the first failure.
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        ec = disk::last_error();
      if (!ec) disk::set_permissions_in(folder.folder(), kSocketName, S_IRUSR | S_IWUSR, ec);
      if (!ec && ::listen(fd, 64) != 0) ec = disk::last_error();
      if (ec) {
        ::close(fd);
        return fw::error("listen on instance socket: " + ec.message());
      }
      guard.first_ = true;
      guard.socket_fd_ = fd;
      return guard;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return fw::error(sys_error("lock instance"));
    // Someone holds the claim: reach it, or wait while it is still getting ready to listen.
    if (int fd = connect_to(*addr); fd >= 0) {
      // Only this user's own instance gets the arguments: they may carry a sign-in code.
      if (!peer_user::is_this_user(peer_user::of_unix_socket(fd))) {
        ::close(fd);
        return fw::error("the instance socket is served by another user");
      }
      guard.socket_fd_ = fd;
      // The lock was never taken by this launch; the client guard needs only the socket.
      guard.lock_.close();
      return guard;
    }
    if (Clock::now() >= deadline)
      return fw::error("another instance is running but does not take hand-offs");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

fw::Result<void> InstanceGuard::hand_off(const Handoff& handoff,
                                         std::chrono::milliseconds timeout) {
  if (first_ || socket_fd_ < 0) return fw::error("no running instance to hand over to");
  std::string msg = encode_handoff(handoff);
  auto deadline = Clock::now() + timeout;
  auto wait_for = [&](short events) -> bool {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{socket_fd_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  };
  std::size_t sent = 0;
  while (sent < msg.size()) {
    if (!wait_for(POLLOUT)) return fw::error("hand-off: the running instance did not read");
    ssize_t n = ::send(socket_fd_, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fw::error(sys_error("hand-off"));
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[16];
  while (reply.find('\n') == std::string::npos) {
    if (!wait_for(POLLIN)) return fw::error("hand-off: the running instance did not answer");
    ssize_t n = ::recv(socket_fd_, buf, sizeof buf, 0);
    // The socket is non-blocking, so `recv` after `poll` can still find nothing; EAGAIN goes back
    // to waiting.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return fw::error("hand-off: the running instance closed the connection");
    reply.append(buf, static_cast<std::size_t>(n));
    // A reply that grows past 64 bytes without a newline is cut off here and fails the comparison
    // below.
    if (reply.size() > 64) break;
  }
  if (reply != "ok\n") return fw::error("hand-off: unexpected answer from the running instance");
  return {};
}

// Runs once, on the first guard; the listening descriptor moves into the server.
void InstanceGuard::serve(boost::asio::io_context& io, std::function<void(Handoff)> on_handoff) {
  if (!first_ || socket_fd_ < 0 || server_) return;
  // The acceptor owns the descriptor from here on.
  server_ =
      std::make_shared<HandoffServer>(io, std::exchange(socket_fd_, -1), std::move(on_handoff));
  server_->start();
}

void InstanceGuard::stop() {
  if (server_) {
    server_->stop();
    server_.reset();
  }
}

}  // namespace tl::plugins::deep_link
