/*
 * On Linux, compares the kernel-reported peer user id with this process's effective user id; a
 * failed query counts as another user.
 */
#include "peer_user.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace tl::plugins::deep_link {

bool peer_is_this_user(int socket_fd) {
#if defined(__linux__)
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
#else
  (void)socket_fd;
  return true;
#endif
}

}  // namespace tl::plugins::deep_link
