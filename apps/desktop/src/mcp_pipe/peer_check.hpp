#pragma once
// Whose program is at the other end of an agent connection. The endpoint listens on loopback,
// where every user of the machine can connect; only the user's own programs may reach the page.
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "tl/peer_user/peer_user.hpp"

namespace tl::desktop {

// The system's answer for the accepted loopback `socket`, or why it cannot tell.
peer_user::Verdict check_agent_peer(const boost::asio::ip::tcp::socket& socket);

// The check a run makes of every accepted connection: check_agent_peer, or a test's stand-in
// (Wine's owner information is incomplete; a lookup that fails).
using PeerCheck = std::function<peer_user::Verdict(const boost::asio::ip::tcp::socket&)>;

// The text of the 503 that answers a connection whose user could not be told.
std::string unknown_peer_text(std::string_view why);

}  // namespace tl::desktop
