#pragma once
// One accepted agent connection, served as HTTP/1.1 on its own strand until either side ends it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "mcp_pipe/accept_limits.hpp"
#include "mcp_pipe/connection_deadlines.hpp"
#include "mcp_pipe/mcp_emitter.hpp"
#include "mcp_pipe/mcp_pipe_state.hpp"
#include "mcp_pipe/peer_check.hpp"

namespace tl::desktop {

// What every connection of one run shares: counted references, never copies of the objects.
struct McpShared {
  std::shared_ptr<const McpEmitter> emitter;
  std::shared_ptr<McpPending> pending;
  std::shared_ptr<std::atomic<std::uint64_t>> next_id;
  std::uint16_t port = 0;  // the Host check's port
  std::chrono::steady_clock::duration answer_deadline = std::chrono::seconds(120);
  std::chrono::steady_clock::duration head_deadline = kHeadDeadline;
  std::chrono::steady_clock::duration stall_deadline = kStallDeadline;
  ConnectionCount connections;  // the open connections of every run
  std::size_t max_connections = kMaxAgentConnections;
  PeerCheck peer_check = check_agent_peer;
};

// The server's limits. The read buffer grows from 8,192 bytes and a request head must fit into it.
inline constexpr std::size_t kReadBufferStart = 8192;
inline constexpr std::size_t kMaxHeaderFields = 100;
// Room for the first 8 KiB plus 4 KiB for each of the 100 header fields: 8,192 + 100 × 4,096.
inline constexpr std::size_t kReadBufferMax = kReadBufferStart + kMaxHeaderFields * 4096;
// 2^16 - 2: the longest request target that still fits a 16-bit length with one value kept
// reserved, as in common HTTP libraries; a longer one is refused with 414.
inline constexpr std::size_t kMaxTargetLength = 65534;

// Starts serving `socket`, which must run on a strand of its own. Detached: the connection owns
// itself and ends with its socket, freeing `slot`. With `unknown_peer` (why the peer's user could
// not be told) every request is answered 503 with that reason.
void serve_mcp_connection(boost::asio::ip::tcp::socket socket, McpShared shared,
                          ConnectionCount::Slot slot,
                          std::optional<std::string> unknown_peer = std::nullopt);

}  // namespace tl::desktop
