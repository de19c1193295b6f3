#pragma once
// Which user runs the program at the other end of a local connection. Every user of the machine
// can reach loopback ports and, where the folder allows it, Unix sockets; these answers let a
// server keep to its own user's programs. An error means that it cannot be told (the system's
// tables could not be read, or the connection is no longer in them), never "another user".
#include <boost/asio/ip/tcp.hpp>

#include "tl/fw/result.hpp"

namespace tl::peer_user {

enum class Whose { ThisUser, AnotherUser };

// The user behind a peer, or the reason it cannot be told.
using Verdict = fw::Result<Whose>;

// The peer of a loopback TCP connection whose own end is `ours` and whose peer is `theirs`
// (Linux: /proc/net/tcp and tcp6; Windows: the TCP table's owning process and its user).
Verdict of_loopback_peer(const boost::asio::ip::tcp::endpoint& ours,
                         const boost::asio::ip::tcp::endpoint& theirs);

#ifndef _WIN32
// The peer of the connected Unix socket `fd`. Linux asks the kernel (SO_PEERCRED); other systems
// have no such answer and rely on the socket's private folder, so they answer ThisUser.
Verdict of_unix_socket(int fd);
#endif

// For servers that turn away whatever is not known to be their own user's.
inline bool is_this_user(const Verdict& v) { return v.ok() && v.value() == Whose::ThisUser; }

}  // namespace tl::peer_user
