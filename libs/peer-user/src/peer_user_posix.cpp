#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "tl/peer_user/peer_user.hpp"
#include "tl/peer_user/socket_table.hpp"

namespace tl::peer_user {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

Whose whose(std::uint32_t uid) {
  return uid == static_cast<std::uint32_t>(::geteuid()) ? Whose::ThisUser : Whose::AnotherUser;
}

// The whole of a file under /proc; an error that says why it could not be read.
fw::Result<std::string> read_proc_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fw::error(std::string("open ") + path + ": " + system_text(errno));
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return fw::error(std::string("read ") + path + ": " + system_text(error));
    return text;
  }
}

#if defined(__linux__)
struct Descriptor {
  explicit Descriptor(int d) : fd(d) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// The owner of the TCP socket whose own address is `local` and whose peer is `remote`, asked of
// the kernel's socket diagnostics: one lookup of that exact pair, where the text tables make the
// kernel walk every socket of the machine. None when there is no such socket.
fw::Result<std::optional<std::uint32_t>> owner_from_kernel(
    const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote) {
  const std::string what = "ask the kernel for the peer's socket: ";
  Descriptor s{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (s.fd < 0) return fw::error(what + system_text(errno));
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  const bool v4 = local.address().is_v4() && remote.address().is_v4();
  ask.req.sdiag_family = v4 ? AF_INET : AF_INET6;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  auto& id = ask.req.id;
  id.idiag_sport = htons(local.port());
  id.idiag_dport = htons(remote.port());
  if (v4) {
    const auto l = local.address().to_v4().to_bytes(), r = remote.address().to_v4().to_bytes();
    std::memcpy(id.idiag_src, l.data(), l.size());
    std::memcpy(id.idiag_dst, r.data(), r.size());
  } else {
    const auto l = local.address().to_v6().to_bytes(), r = remote.address().to_v6().to_bytes();
    std::memcpy(id.idiag_src, l.data(), l.size());
    std::memcpy(id.idiag_dst, r.data(), r.size());
  }
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(s.fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return fw::error(what + system_text(errno));
  // The kernel answers within the send: nothing here waits.
  alignas(nlmsghdr) char answer[8192];
  ssize_t n;
  do {
    n = ::recv(s.fd, answer, sizeof answer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fw::error(what + system_text(errno));
  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
      if (error == ENOENT) return std::optional<std::uint32_t>{};
      return fw::error(what + system_text(error));
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return std::optional(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid);
  }
  return fw::error(what + "no answer");
}
#endif

}  // namespace

Verdict of_loopback_peer(const boost::asio::ip::tcp::endpoint& ours,
                         const boost::asio::ip::tcp::endpoint& theirs) {
  // The peer's socket is the one whose own address is our peer's and whose peer is us.
  const fw::Error not_found{"the connection is not in the system's socket tables"};
#if defined(__linux__)
  if (auto owner = owner_from_kernel(theirs, ours)) {
    if (*owner) return whose(**owner);
    return not_found;
  }
#endif
  // Where the kernel's diagnostics are closed to this program, its text tables tell the same. A
  // client socket of either family may have made the connection.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = read_proc_file(path);
    if (!table) return std::move(table).take_error();
    if (auto owner = socket_owner_in_table(*table, theirs, ours)) return whose(*owner);
  }
  return not_found;
}

Verdict of_unix_socket(int fd) {
#if defined(__linux__)
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return fw::error("read the peer's credentials: " + system_text(errno));
  return whose(cred.uid);
#else
  (void)fd;
  return Whose::ThisUser;
#endif
}

}  // namespace tl::peer_user
