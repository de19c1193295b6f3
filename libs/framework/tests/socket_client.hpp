/*
 * A test-side WebSocket client that speaks the framework's binary piece protocol over loopback.
 * connect performs the handshake with an optional Origin and Host. piece and argument send call
 * arguments split into pieces, each with a header. reply reads a reply header, and body then reads
 * the pieces it announced. The announced length is kept in length_ between the two calls, so body
 * must follow the reply whose bytes it joins. eventually polls a condition for tests that wait on
 * work done on another thread.
 */
#pragma once
// A page's end of the byte socket for tests: blocking, on the test's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "tl/fw/protocol.hpp"

namespace tl::fw::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Waits up to 5 s for `ok`.
template <class F>
inline bool eventually(F ok) {
  // 5000 tries with a 1 ms sleep each give about 5 s; the check after the loop catches a condition
  // that became true during the last sleep.
  for (int i = 0; i < 5000; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ok();
}

class SocketClient {
  using tcp = boost::asio::ip::tcp;

 public:
  beast::error_code connect(std::uint16_t port, std::string target, std::string origin,
                            std::string host = {}) {
    beast::error_code ec;
    // Only IPv4 loopback is dialled; a TCP failure returns before any WebSocket handshake is
    // tried.
    ws_.next_layer().connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), ec);
    if (ec) return ec;
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      // An empty origin sends the upgrade request with no Origin header at all, so tests can cover
      // that case.
      if (!origin.empty()) req.set(beast::http::field::origin, origin);
    }));
    ws_.binary(true);
    ws_.handshake(host.empty() ? "127.0.0.1:" + std::to_string(port) : host, target, ec);
    return ec;
  }
  void piece(double call, std::uint32_t position, std::uint32_t flags, double total,
             const std::uint8_t* data, std::size_t n) {
    // Header as written: the call id as an 8-byte double at 0, the position at 8, the flags at 12,
    // the total size as a double at 16, then the data, all in native byte order.
    std::vector<std::uint8_t> m(protocol::kSocketPieceHeader + n);
    std::memcpy(m.data(), &call, 8);
    std::memcpy(m.data() + 8, &position, 4);
    std::memcpy(m.data() + 12, &flags, 4);
    std::memcpy(m.data() + 16, &total, 8);
    if (n) std::memcpy(m.data() + protocol::kSocketPieceHeader, data, n);
    ws_.write(net::buffer(m));
  }
  // A whole byte argument in pieces of at most `piece_bytes`.
  void argument(double call, std::uint32_t position, const std::vector<std::uint8_t>& bytes,
                bool last_arg, std::size_t piece_bytes = protocol::kSocketPieceBytes) {
    std::size_t at = 0;
    do {
      // The do-while sends one empty piece for an empty argument, so the receiver still gets its
      // last-piece flags. For example, 10 bytes with piece_bytes 4 go as 4, 4 and 2, and only the
      // last piece carries the flags.
      const std::size_t n = std::min(piece_bytes, bytes.size() - at);
      const bool last = at + n == bytes.size();
      const std::uint32_t flags =
          last ? protocol::kSocketLastPiece | (last_arg ? protocol::kSocketLastArg : 0) : 0;
      // Every piece carries the size of the whole argument, not its own size.
      piece(call, position, flags, static_cast<double>(bytes.size()), bytes.data() + at, n);
      at += n;
    } while (at < bytes.size());
  }
  // The next message; an error when the connection ended.
  beast::error_code read(std::vector<std::uint8_t>& out) {
    beast::flat_buffer b;
    beast::error_code ec;
    ws_.read(b, ec);
    auto d = b.cdata();
    out.assign(static_cast<const std::uint8_t*>(d.data()),
               static_cast<const std::uint8_t*>(d.data()) + d.size());
    return ec;
  }
  // The header of the next message: its call id and kind.
  std::pair<double, std::size_t> reply() {
    std::vector<std::uint8_t> m;
    // A reply must be exactly one header; a shorter message returns {0, 0} and leaves length_
    // unchanged.
    EXPECT_FALSE(read(m));
    EXPECT_EQ(m.size(), protocol::kSocketReplyHeader);
    if (m.size() < protocol::kSocketReplyHeader) return {0, 0};
    double call, length;
    std::uint32_t kind;
    std::memcpy(&call, m.data(), 8);
    std::memcpy(&kind, m.data() + 8, 4);
    std::memcpy(&length, m.data() + 16, 8);
    length_ = static_cast<std::size_t>(length);
    return {call, kind};
  }
  // The bytes announced by the last reply, joined from their pieces.
  std::vector<std::uint8_t> body() {
    std::vector<std::uint8_t> all, piece;
    // Messages are read until the announced length is reached; a failed read stops the loop, so
    // the bytes gathered so far are returned.
    while (all.size() < length_) {
      if (read(piece)) break;
      EXPECT_LE(piece.size(), protocol::kSocketPieceBytes);
      all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
  }
  void send_text(std::string_view text) {
    // The text mode stays set on the stream, so later writes through piece also go as text frames.
    ws_.text(true);
    ws_.write(net::buffer(text));
  }

 private:
  std::size_t length_ = 0;
  net::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
};

}  // namespace tl::fw::testing
