#pragma once
// Whether the other end of a connected local socket runs as this user. Unix only.

namespace tl::plugins::deep_link {

// Linux asks the kernel (SO_PEERCRED); elsewhere the instance folder's permissions are the check
// and this answers true.
bool peer_is_this_user(int socket_fd);

}  // namespace tl::plugins::deep_link
