/*
 * Runs a loopback WebSocket listener that carries bulk bytes between a document's page and this
 * process. admit hands out a one-time secret per document. A connection must present that secret
 * in its request target, from the document's origin and with this listener's exact Host, before it
 * is upgraded. Each document has at most one live connection, and a newer one closes the older.
 * Incoming binary pieces go to ByteUploads, which sends a receipt when a call completes and passes
 * refusals to the document's callback. send_answer queues a header followed by body pieces. Shared
 * state sits under one mutex, and stop or document_gone end connections.
 */
#include "tl/fw/byte_socket.hpp"

#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tl/fw/random_text.hpp"

namespace tl::fw {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Takes as long for every secret of the same length, however much of it matches.
bool same_secret(std::string_view a, std::string_view b) {
  // Only the comparison of equal lengths takes the same time whatever the content; a length
  // mismatch returns at once.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // OR-ing the XORs keeps any differing bit without an early exit.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Connections that have not shown a secret yet: enough for a page that reconnects, few enough that
// other local programs cannot hold the listener's resources.
constexpr int kMaxUnclaimed = 16;

class Session;

}  // namespace

// State held by the ByteSocket handle, by every session and through a weak reference by the accept
// loop. The maps, counters and flag are guarded by mutex; port is written in start before
// accepting begins.
struct ByteSocket::Shared {
  // At most one unused ticket exists per document, and admit replaces an earlier one.
  struct Ticket {
    std::string secret;
    SocketIdentity who;
    Refused on_refused;
  };
  // The acceptor gets a strand of its own, so its handlers and the posted close never run
  // concurrently.
  Shared(net::io_context& io, Options o)
      : io(io),
        acceptor(net::make_strand(io)),
        options(o),
        uploads(o.max_call_bytes, o.max_document_bytes, o.lifetime) {}

  net::io_context& io;
  tcp::acceptor acceptor;
  const Options options;
  ByteUploads uploads;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::map<std::uint64_t, Ticket> tickets;               // by document, unused secrets
  std::map<std::uint64_t, std::weak_ptr<Session>> live;  // by document, its one connection
  std::map<std::uint64_t, Refused> refused_sinks;        // by document, of its connection
  // Counts sessions from accept until their HTTP request has been read, capped by kMaxUnclaimed.
  int unclaimed = 0;
  bool stopped = false;
  // This reference is weak so that the pending accept does not keep Shared alive by itself.
  std::weak_ptr<Shared> self_ref;

  void accept_next();
  // Checks a handshake against the unused secrets and consumes the one it shows. With a session,
  // that session becomes the document's one connection.
  std::optional<SocketIdentity> claim(const Handshake& h, std::weak_ptr<Session> session);
};

namespace {

// One connection, kept alive by the shared_ptr captured in each pending handler. All work on ws_
// runs on its strand, through handlers or net::post.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ByteSocket::Shared> shared)
      : ws_(std::move(socket)), shared_(std::move(shared)) {}

  void run() {
    // This deadline bounds how long a connection that never finishes its request holds one of the
    // unclaimed slots.
    beast::get_lowest_layer(ws_).expires_after(shared_->options.handshake_timeout);
    http::async_read(ws_.next_layer(), buffer_, request_,
                     beast::bind_front_handler(&Session::on_request, shared_from_this()));
  }

  // Any thread: ends the connection; what it was sending or receiving is dropped.
  void close() {
    // Closing the socket makes pending reads and writes complete with errors. Their handlers then
    // return without re-arming, and the last reference goes away.
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

  // Sends a reply's first message and, with `body`, the body after it in pieces of their own, so
  // the page takes in one piece a task and gets the bytes as a buffer of their own. Any thread.
  void send(std::vector<std::uint8_t> header,
            std::shared_ptr<const std::vector<std::uint8_t>> body) {
    auto head = std::make_shared<const std::vector<std::uint8_t>>(std::move(header));
    net::post(ws_.get_executor(), [self = shared_from_this(), head = std::move(head),
                                   body = std::move(body)]() mutable {
      // This is checked before pushing. A write already in flight picks up new entries from its
      // completion handler, and starting a second one would overlap writes.
      const bool idle = self->queue_.empty();
      self->queue_.push_back(Outgoing{head, 0, head->size()});
      if (body) {
        // For example, a body one and a half pieces long gives two entries, the second half a
        // piece. An empty body adds no entries.
        for (std::size_t at = 0; at < body->size(); at += protocol::kSocketPieceBytes)
          self->queue_.push_back(
              Outgoing{body, at, std::min(protocol::kSocketPieceBytes, body->size() - at)});
      }
      // Before the handshake is accepted, entries wait in the queue, and on_accept starts them.
      if (idle && self->accepted_) self->write_next();
    });
  }

 private:
  // One message: a stretch of shared bytes.
  struct Outgoing {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::size_t at = 0;
    std::size_t size = 0;
  };

  // Decrements at most once per session, whether it is called from on_request or from the
  // destructor.
  void unclaimed_done() {
    if (!counted_) return;
    counted_ = false;
    std::lock_guard lock(shared_->mutex);
    --shared_->unclaimed;
  }

 public:
  // accept_next calls this right after it has incremented the count, before run.
  void count_unclaimed() { counted_ = true; }
  // By now this session's weak_ptr has expired. If a newer session already holds the slot, it is
  // not expired, and the entry and its sink stay.
  ~Session() {
    unclaimed_done();
    if (who_) {
      std::lock_guard lock(shared_->mutex);
      auto it = shared_->live.find(who_->document_id);
      if (it != shared_->live.end() && it->second.expired()) {
        shared_->live.erase(it);
        shared_->refused_sinks.erase(who_->document_id);
      }
    }
  }

 private:
  void on_request(beast::error_code ec, std::size_t) {
    // The slot is freed as soon as the request read ends, whether or not it succeeded.
    unclaimed_done();
    if (ec) return;
    const auto& req = request_.get();
    // These views point into request_, which outlives the synchronous claim call.
    Handshake h{std::string_view(req.target().data(), req.target().size()),
                std::string_view(req[http::field::origin].data(), req[http::field::origin].size()),
                std::string_view(req[http::field::host].data(), req[http::field::host].size()),
                websocket::is_upgrade(req)};
    // Passing itself lets claim register this session as live under the same lock that consumes
    // the ticket.
    auto who = shared_->claim(h, weak_from_this());
    if (!who) return refuse();
    who_ = std::move(who);
    // The stream deadline is replaced by WebSocket timeouts: handshake_timeout for the upgrade, no
    // idle timeout and no keep-alive pings.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{shared_->options.handshake_timeout,
                                                   websocket::stream_base::none(), false});
    ws_.binary(true);
    // Each outgoing entry goes out as one unfragmented message.
    ws_.auto_fragment(false);
    {
      // Room for a few pieces in flight each way (4 MiB), and small messages (a reply's header, a
      // call's receipt) sent at once rather than held back to be joined with later ones.
      beast::error_code ignored;
      auto& sock = beast::get_lowest_layer(ws_).socket();
      sock.set_option(net::socket_base::send_buffer_size(4 << 20), ignored);
      sock.set_option(net::socket_base::receive_buffer_size(4 << 20), ignored);
      sock.set_option(tcp::no_delay(true), ignored);
    }
    // A message larger than one piece and its header fails the read, which ends the connection.
    ws_.read_message_max(protocol::kSocketPieceHeader + protocol::kSocketPieceBytes);
    ws_.async_accept(req, beast::bind_front_handler(&Session::on_accept, shared_from_this()));
  }

  void refuse() {
    // Answers 403 with Connection: close, then shuts the socket down in both directions whether or
    // not the write succeeded.
    refusal_.result(http::status::forbidden);
    refusal_.version(request_.get().version());
    refusal_.set(http::field::connection, "close");
    refusal_.body() = "forbidden";
    refusal_.prepare_payload();
    http::async_write(
        ws_.next_layer(), refusal_, [self = shared_from_this()](beast::error_code, std::size_t) {
          beast::error_code ignored;
          self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
  }

  void on_accept(beast::error_code ec) {
    if (ec) return;
    // This is set before queued writes start, so any send after this point starts writing by
    // itself.
    accepted_ = true;
    // The buffer held the HTTP read and is emptied before it carries messages.
    buffer_.clear();
    // Answers queued while the handshake finished.
    if (!queue_.empty()) write_next();
    read_next();
  }

  void read_next() {
    ws_.async_read(buffer_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    // On error nothing reads again, and the session ends when its handlers release it.
    if (ec) return;
    auto data = buffer_.cdata();
    std::span<const std::uint8_t> message(static_cast<const std::uint8_t*>(data.data()),
                                          data.size());
    // A text message or an unreadable header gives no header.
    auto header = ws_.got_binary() ? read_piece_header(message) : std::nullopt;
    if (!header) return;  // not what a page sends: the connection ends
    ByteUploads::Outcome outcome;
    ByteUploads::Limit limit = ByteUploads::Limit::None;
    ByteSocket::Refused sink;
    {
      // Under the lock that document_gone takes, so no piece lands after its document went.
      std::lock_guard lock(shared_->mutex);
      auto it = shared_->live.find(who_->document_id);
      // Replaced by a newer connection, or the document is gone.
      if (it == shared_->live.end() || it->second.lock().get() != this) return;
      outcome = shared_->uploads.add(who_->document_id, *header,
                                     message.subspan(protocol::kSocketPieceHeader));
      if (outcome == ByteUploads::Outcome::Refused) {
        limit = shared_->uploads.refusal(who_->document_id, header->call_id);
        if (auto s = shared_->refused_sinks.find(who_->document_id);
            s != shared_->refused_sinks.end())
          sink = s->second;
      }
    }
    // message points into buffer_, so the buffer is consumed only after add has returned.
    buffer_.consume(buffer_.size());
    // A malformed piece ends the connection because no further read is started.
    if (outcome == ByteUploads::Outcome::Malformed) return;
    if (outcome == ByteUploads::Outcome::Complete)
      send(reply_header(header->call_id, protocol::kSocketReceived), nullptr);
    // The callback was copied under the lock but is called after it is released. This lets it call
    // back into ByteSocket without re-taking the non-recursive mutex.
    if (sink) sink(header->call_id, limit);
    read_next();
  }

  void write_next() {
    // The front entry stays queued until its write completes, because the buffer being written
    // points into it. An error drops everything queued.
    const Outgoing& out = queue_.front();
    ws_.async_write(net::buffer(out.bytes->data() + out.at, out.size),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (ec) {
                        self->queue_.clear();
                        return;
                      }
                      if (!self->queue_.empty()) self->write_next();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<ByteSocket::Shared> shared_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> request_;
  http::response<http::string_body> refusal_;
  std::optional<SocketIdentity> who_;
  std::deque<Outgoing> queue_;
  bool accepted_ = false;
  bool counted_ = false;
};

}  // namespace

std::optional<SocketIdentity> ByteSocket::Shared::claim(const Handshake& h,
                                                        std::weak_ptr<Session> session) {
  std::lock_guard lock(mutex);
  // The Host names this listener itself (no other name can resolve here by rebinding).
  const std::string expected_host = "127.0.0.1:" + std::to_string(port);
  // The target "/" alone, of size 1, is refused.
  if (stopped || !h.upgrade || h.host != expected_host || h.target.size() < 2 ||
      h.target.front() != '/') {
    return std::nullopt;
  }
  const std::string_view secret = h.target.substr(1);
  // Every ticket is compared, each in constant time.
  auto it = tickets.begin();
  while (it != tickets.end() && !same_secret(it->second.secret, secret)) ++it;
  // A secret shown from another origin than its document's is refused and stays unused.
  if (it == tickets.end() || h.origin != it->second.who.origin) return std::nullopt;
  SocketIdentity who = std::move(it->second.who);
  // The ticket's refusal callback replaces any earlier one for the document.
  refused_sinks[who.document_id] = std::move(it->second.on_refused);
  tickets.erase(it);
  // ByteSocket::claim passes an empty weak_ptr. Then the ticket is only consumed, and no live
  // entry is made.
  if (auto fresh = session.lock()) {
    // One connection per document: a newer one replaces the older.
    auto& slot = live[who.document_id];
    // The older session's destructor later finds this slot held by the newer one and leaves it.
    if (auto older = slot.lock()) older->close();
    slot = session;
  }
  return who;
}

// Each completion re-arms the accept. The loop ends only when Shared is gone, the accept was
// aborted or stop has run. A socket that errs or exceeds the cap is dropped unserved.
void ByteSocket::Shared::accept_next() {
  acceptor.async_accept(net::make_strand(io),
                        [weak = self_ref](beast::error_code ec, tcp::socket socket) {
                          auto self = weak.lock();
                          if (!self || ec == net::error::operation_aborted) return;
                          bool room = false;
                          {
                            std::lock_guard lock(self->mutex);
                            if (self->stopped) return;
                            room = !ec && self->unclaimed < kMaxUnclaimed;
                            if (room) ++self->unclaimed;
                          }
                          if (room) {
                            auto session = std::make_shared<Session>(std::move(socket), self);
                            session->count_unclaimed();
                            session->run();
                          }
                          self->accept_next();
                        });
}

Result<std::shared_ptr<ByteSocket>> ByteSocket::start(net::io_context& io, Options options) {
  auto shared = std::make_shared<Shared>(io, options);
  // This is set before the first accept_next, which captures it.
  shared->self_ref = shared;
  beast::error_code ec;
  // Port 0 lets the system pick a free loopback port, which is read back below.
  const tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
  shared->acceptor.open(at.protocol(), ec);
  if (!ec) shared->acceptor.bind(at, ec);
  if (!ec) shared->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return error("byte socket: " + ec.message());
  shared->port = shared->acceptor.local_endpoint().port();
  // Accepting starts on the acceptor's strand.
  net::post(shared->acceptor.get_executor(), [shared] { shared->accept_next(); });
  return std::shared_ptr<ByteSocket>(new ByteSocket(std::move(shared)));
}

ByteSocket::ByteSocket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// Stops the listener through stop, which returns at once if it already ran.
ByteSocket::~ByteSocket() { stop(); }

std::uint16_t ByteSocket::port() const { return shared_->port; }

const ByteSocket::Options& ByteSocket::options() const { return shared_->options; }

// A connection already live for this document stays until a handshake with the new secret replaces
// it.
std::string ByteSocket::admit(SocketIdentity who, Refused on_refused) {
  std::string secret = random_hex(256);
  std::lock_guard lock(shared_->mutex);
  const std::uint64_t document = who.document_id;
  shared_->tickets[document] = Shared::Ticket{secret, std::move(who), std::move(on_refused)};
  return secret;
}

std::optional<SocketIdentity> ByteSocket::claim(const Handshake& handshake) {
  return shared_->claim(handshake, {});
}

// Removes the document's ticket, callback and live entry under the lock, and closes its connection
// outside the lock. After this, on_read finds no live entry and stores nothing more, and the bytes
// already held are then dropped.
void ByteSocket::document_gone(std::uint64_t document_id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->tickets.erase(document_id);
    shared_->refused_sinks.erase(document_id);
    if (auto it = shared_->live.find(document_id); it != shared_->live.end()) {
      session = it->second.lock();
      shared_->live.erase(it);
    }
  }
  if (session) session->close();
  shared_->uploads.drop_document(document_id);
}

ByteUploads::Taken ByteSocket::take(std::uint64_t document_id, double call_id) {
  return shared_->uploads.take(document_id, call_id);
}

// Returns false when the document has no live connection. A null body sends a header of length
// zero alone.
bool ByteSocket::send_answer(std::uint64_t document_id, double call_id,
                             std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(shared_->mutex);
    if (auto it = shared_->live.find(document_id); it != shared_->live.end())
      session = it->second.lock();
  }
  if (!session) return false;
  const std::size_t length = bytes ? bytes->size() : 0;
  session->send(reply_header(call_id, protocol::kSocketAnswer, length), std::move(bytes));
  return true;
}

bool ByteSocket::connected(std::uint64_t document_id) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->live.find(document_id);
  // An entry whose session has already been destroyed does not count as connected.
  return it != shared_->live.end() && !it->second.expired();
}

std::size_t ByteSocket::held_bytes() const { return shared_->uploads.held_bytes(); }

std::shared_ptr<AheadBudget> ByteSocket::ahead_budget() const { return shared_->uploads.budget(); }

void ByteSocket::drop_expired() { shared_->uploads.drop_expired(); }

void ByteSocket::stop() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(shared_->mutex);
    // A second call returns here, so stop runs only once. Refused callbacks are left in place.
    if (shared_->stopped) return;
    shared_->stopped = true;
    shared_->tickets.clear();
    for (auto& [doc, weak] : shared_->live)
      if (auto s = weak.lock()) sessions.push_back(std::move(s));
    shared_->live.clear();
  }
  auto close_acceptor = [shared = shared_] {
    beast::error_code ec;
    shared->acceptor.close(ec);
  };
  // With the runtime still running, on the acceptor's strand; after it ends nothing else runs.
  if (shared_->io.stopped()) {
    close_acceptor();
  } else {
    net::post(shared_->acceptor.get_executor(), std::move(close_acceptor));
  }
  // Sessions are closed outside the lock, each on its own strand.
  for (auto& s : sessions) s->close();
}

}  // namespace tl::fw
