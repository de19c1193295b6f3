#pragma once
// A loopback WebSocket listener that carries large byte arguments and byte answers between a page
// and the shell in binary messages, beside the page channel, which keeps every command and every
// check. Only a page that holds a secret can connect: the channel hands one to the app's own
// document, and the connection that presents it, from that document's origin, speaks for that
// document alone. When the document goes away its secret, its connection and its bytes go too.
//
// Threads: the listener and its connections run on the given io_context (the runtime, never the
// main thread); every member may be called from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "tl/fw/byte_uploads.hpp"
#include "tl/fw/result.hpp"

namespace tl::fw {

// Whom a connection speaks for: fixed when the document got its secret, never read off the
// connection.
struct SocketIdentity {
  std::string window_label;
  std::string webview_label;
  std::uint64_t document_id = 0;
  // The document's origin as its browser sends it ("tlapp://localhost"); the handshake must carry
  // exactly this Origin.
  std::string origin;
};

// Whether a handshake may open a connection, and for whom. Pure: the listener's one check.
struct Handshake {
  std::string_view target;  // the request's path: "/" followed by the secret
  std::string_view origin;  // the Origin header ("" when absent)
  std::string_view host;    // the Host header
  bool upgrade = false;     // a WebSocket upgrade request
};

class ByteSocket {
 public:
  struct Options {
    std::size_t max_call_bytes = protocol::kMaxArgsBytes;
    std::size_t max_document_bytes = ByteUploads::kMaxDocumentBytes;
    std::chrono::milliseconds lifetime = ByteUploads::kLifetime;
    // A client that has not finished its handshake by then is dropped.
    std::chrono::milliseconds handshake_timeout{5000};
  };
  // Told when a call's bytes pass a limit while they arrive, so the call is refused at once.
  // Runs on a connection's thread.
  using Refused = std::function<void(double call_id, ByteUploads::Limit limit)>;

  // Listens on 127.0.0.1, on a port the system picks.
  static Result<std::shared_ptr<ByteSocket>> start(boost::asio::io_context& io, Options options);
  static Result<std::shared_ptr<ByteSocket>> start(boost::asio::io_context& io) {
    return start(io, Options{});
  }
  ~ByteSocket();
  ByteSocket(const ByteSocket&) = delete;
  ByteSocket& operator=(const ByteSocket&) = delete;

  std::uint16_t port() const;
  const Options& options() const;
  // A fresh secret for `who`, good for one connection; it replaces any earlier unused one of the
  // same document.
  std::string admit(SocketIdentity who, Refused on_refused);
  // Checks a handshake and on success consumes its secret: the identity the connection speaks for.
  std::optional<SocketIdentity> claim(const Handshake& handshake);
  // The document went away: its secret, its connection and every byte it sent are dropped.
  void document_gone(std::uint64_t document_id);
  // The byte arguments that call `call_id` of the document sent ahead, taken once.
  ByteUploads::Taken take(std::uint64_t document_id, double call_id);
  // Queues a byte answer on the document's connection; false when it has none.
  bool send_answer(std::uint64_t document_id, double call_id,
                   std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  bool connected(std::uint64_t document_id) const;
  std::size_t held_bytes() const;
  // What each document holds ahead of its calls; its page channel's pieces count in it too.
  std::shared_ptr<AheadBudget> ahead_budget() const;
  // Forgets bytes nobody took in time.
  void drop_expired();
  // Closes the listener and every connection.
  void stop();

  struct Shared;

 private:
  explicit ByteSocket(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace tl::fw
