#pragma once
// Starting and stopping the endpoint, its port, and the page's answers: the bodies of the agent
// endpoint's commands, callable without the command layer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "mcp_pipe/accept_limits.hpp"
#include "mcp_pipe/connection_deadlines.hpp"
#include "mcp_pipe/mcp_emitter.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "mcp_pipe/peer_check.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

struct McpEndpointSettings {
  // How long a request waits for the page's answer, counted from the hand-off.
  std::chrono::steady_clock::duration answer_deadline = std::chrono::seconds(120);
  // Open agent connections over every run; a connection over it is closed at once.
  std::size_t max_connections = kMaxAgentConnections;
  // How long a request head may take, and how long a body or an answer's writing may stall.
  std::chrono::steady_clock::duration head_deadline = kHeadDeadline;
  std::chrono::steady_clock::duration stall_deadline = kStallDeadline;
  // Whether an accepted connection's program runs as this user.
  PeerCheck peer_check = check_agent_peer;
};

using McpStartDone = std::function<void(fw::Result<std::uint16_t>)>;

// Stops the running endpoint (if any), waits without blocking a thread until a stopped listener on
// the same port has closed, listens on 127.0.0.1:`port` and starts the accept loop on `io`.
// `done` gets the bound port (the one the system chose, for port 0) or the listener's error text;
// it runs on a thread of `io` or on the caller's.
void mcp_pipe_start(const std::shared_ptr<McpPipe>& pipe, boost::asio::io_context& io,
                    std::uint16_t port, std::shared_ptr<const McpEmitter> emitter,
                    McpStartDone done, McpEndpointSettings settings = {});

// Empties the running slot, signalling its accept loop, then fails every waiting request. Never
// holds both locks at once and does not wait for the loop to end. Any thread.
void mcp_pipe_shutdown(McpPipe& pipe);

// The port of the running endpoint, or none.
std::optional<std::uint16_t> mcp_pipe_port(McpPipe& pipe);

// Hands the page's answer (a text, or none) to the request `id` if it still waits.
void mcp_respond(McpPipe& pipe, std::uint64_t id, std::optional<std::string> body);

}  // namespace tl::desktop
