#pragma once
// Linux's text tables of TCP sockets (/proc/net/tcp, /proc/net/tcp6), read for a socket's owner.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace tl::peer_user {

// The user id that owns the socket whose own address is `local` and whose peer is `remote`, found
// in the text of /proc/net/tcp (IPv4) or /proc/net/tcp6 (IPv6, where an IPv4 address appears in
// its mapped form); none when no line holds that pair.
std::optional<std::uint32_t> socket_owner_in_table(std::string_view table,
                                                   const boost::asio::ip::tcp::endpoint& local,
                                                   const boost::asio::ip::tcp::endpoint& remote);

}  // namespace tl::peer_user
