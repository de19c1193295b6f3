/*
 * Reads both addresses of an accepted socket, hands them to peer_user::of_loopback_peer, and words
 * the 503 text for a peer whose user cannot be told.
 */
#include "mcp_pipe/peer_check.hpp"

namespace tl::desktop {

peer_user::Verdict check_agent_peer(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto ours = socket.local_endpoint(ec);
  if (!ec) {
    const auto theirs = socket.remote_endpoint(ec);
    if (!ec) return peer_user::of_loopback_peer(ours, theirs);
  }
  // ec holds the error of whichever address read failed.
  return fw::error("read the connection's addresses: " + ec.message());
}

std::string unknown_peer_text(std::string_view why) {
  return "cannot tell which user's program is calling: " + std::string(why);
}

}  // namespace tl::desktop
