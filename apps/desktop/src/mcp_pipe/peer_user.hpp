#pragma once
// Whose program is at the other end of an agent connection. The endpoint listens on loopback, where
// every user of the machine can connect; only the user's own programs may reach the page. The
// system's table of sockets tells the owner of the peer's socket (Linux: /proc/net/tcp and tcp6;
// Windows: the TCP table's owning process and its user).
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace tl::desktop {

inline constexpr std::string_view kOtherUserText = "forbidden: another user's program";

// The user id that owns the socket whose own address is `local` and whose peer is `remote`, found
// in the text of /proc/net/tcp (IPv4) or /proc/net/tcp6 (IPv6, where an IPv4 address appears in
// its mapped form); none when no line holds that pair.
std::optional<std::uint32_t> socket_owner_in_table(std::string_view table,
                                                   const boost::asio::ip::tcp::endpoint& local,
                                                   const boost::asio::ip::tcp::endpoint& remote);

// Whether the peer of the accepted loopback `socket` runs as this process's user. False when that
// cannot be told: a connection of unknown origin is not served.
bool peer_is_same_user(const boost::asio::ip::tcp::socket& socket);

// The check a run makes of every accepted connection: peer_is_same_user, or a test's stand-in
// where the system's socket table cannot tell (Wine's owner information is incomplete).
using PeerCheck = std::function<bool(const boost::asio::ip::tcp::socket&)>;

}  // namespace tl::desktop
