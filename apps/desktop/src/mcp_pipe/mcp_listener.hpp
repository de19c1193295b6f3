#pragma once
// The accept loop of one run: accepts on its listening socket until its stop signal comes, giving
// every connection a strand and a task of its own.
#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "mcp_pipe/mcp_connection.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// Opens a listening socket on 127.0.0.1:`port` (IPv4 only, backlog 128) on a strand of `io`.
// Errors: "port {port} is in use by another program", "could not listen on port {port}: {why}".
fw::Result<boost::asio::ip::tcp::acceptor> open_mcp_listener(boost::asio::io_context& io,
                                                             std::uint16_t port);

// Starts the accept loop on `acceptor`. The loop ends when the returned sender is used or dropped;
// `closed` is marked once its socket is closed and no operation on it is left.
ShutdownSender run_mcp_accept_loop(boost::asio::io_context& io,
                                   boost::asio::ip::tcp::acceptor acceptor, McpShared shared,
                                   std::shared_ptr<ListenerClosed> closed);

}  // namespace tl::desktop
