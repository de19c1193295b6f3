#include "mcp_pipe/mcp_connection.hpp"

#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "mcp_pipe/collect_body.hpp"
#include "mcp_pipe/http_wire.hpp"
#include "mcp_pipe/mcp_admission.hpp"
#include "mcp_pipe/peer_check.hpp"
#include "tl/fw/utf8.hpp"

namespace tl::desktop {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = beast::error_code;
using Clock = std::chrono::steady_clock;

// Content-Length values from here up are refused as too large a head field.
constexpr std::uint64_t kContentLengthCeiling = 18446744073709551614ull;
// After a refusal that closes the connection, read and drop at most this much of what the client
// still sends, so that its pending bytes do not turn our close into a reset before it has read
// the answer.
constexpr std::size_t kLingerDrainLimit = 256 * 1024;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

bool iequals(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()),
                        beast::string_view(b.data(), b.size()));
}

// Whether the raw head holds a Content-Length of only digits whose value is at least the ceiling
// (the parser refuses values past 64 bits before the head is complete).
bool head_has_huge_content_length(std::string_view head) {
  static constexpr std::string_view kName = "content-length:";
  std::size_t pos = 0;
  while (pos < head.size()) {
    auto eol = head.find('\n', pos);
    auto line = head.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    pos = eol == std::string_view::npos ? head.size() : eol + 1;
    if (line.size() < kName.size() || !iequals(line.substr(0, kName.size()), kName)) continue;
    auto value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) continue;
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    if (value.size() > 20 || (value.size() == 20 && value >= "18446744073709551614")) return true;
  }
  return false;
}

class McpConnection : public std::enable_shared_from_this<McpConnection> {
 public:
  McpConnection(tcp::socket socket, McpShared shared, ConnectionCount::Slot slot,
                std::optional<std::string> unknown_peer)
      : socket_(std::move(socket)),
        shared_(std::move(shared)),
        slot_(std::move(slot)),
        buffer_(kReadBufferMax),
        deadline_(socket_.get_executor()),
        guard_timer_(socket_.get_executor()),
        unknown_peer_(std::move(unknown_peer)) {
    buffer_.reserve(kReadBufferStart);
  }

  void start() {
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      error_code ignored;
      self->socket_.non_blocking(true, ignored);  // for the first look of read_some
      self->read_head();
    });
  }

 private:
  // Every read first looks at the socket itself. After a short read this Asio waits for the next
  // readiness edge before it reads again, and a client's end of stream that came with the bytes
  // it has already read gives no further edge: the read would never complete. (A bare readiness
  // wait after the look is no cure: an edge that comes between the two is lost to it.)
  template <class Handler>
  void read_some(net::mutable_buffer into, Handler&& handler) {
    error_code ec;
    const std::size_t n = socket_.read_some(into, ec);
    if (ec == net::error::would_block || ec == net::error::try_again)
      return socket_.async_read_some(into, std::forward<Handler>(handler));
    net::post(socket_.get_executor(),
              [h = std::forward<Handler>(handler), ec, n]() mutable { h(ec, n); });
  }

  // ---- deadlines ----

  // One guard at a time: a fixed limit (a request head must be complete by it), or one that each
  // byte moved puts off (a body or an answer that stalls). Its end closes the connection.
  enum class Guard { None, Head, Stall };

  void guard(Guard kind) {
    guard_kind_ = kind;
    guard_limit_ = kind == Guard::Head ? shared_.head_deadline : shared_.stall_deadline;
    guard_until_ = Clock::now() + guard_limit_;
    wait_guard(++guard_round_);
  }

  void wait_guard(std::uint64_t round) {
    guard_timer_.expires_at(guard_until_);
    guard_timer_.async_wait([self = shared_from_this(), round](error_code ec) {
      if (ec || round != self->guard_round_) return;
      if (Clock::now() < self->guard_until_) return self->wait_guard(round);
      self->close_orderly();
    });
  }

  void progressed() {
    if (guard_kind_ == Guard::Stall) guard_until_ = Clock::now() + guard_limit_;
  }

  void unguard() {
    if (guard_kind_ == Guard::None) return;
    guard_kind_ = Guard::None;
    ++guard_round_;
    guard_timer_.cancel();
  }

  // ---- request head ----

  void read_head() {
    if (guard_kind_ != Guard::Head) guard(Guard::Head);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kReadBufferMax));
    // The body limit is counted by CollectBody. (An empty limit would be the natural way to turn
    // the parser's own off, but this Beast compares lengths against it as if it were zero.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    version_ = 11;
    keep_alive_ = true;
    close_after_ = false;
    head_request_ = false;
    parse_head();
  }

  // Feeds the parser what the buffer holds. Answers false (with `ec` set) when it failed; the
  // parser throws for a single header field over 64 KiB, which is answered as a head too large.
  bool feed(error_code& ec) {
    ec = {};
    try {
      while (buffer_.size() > 0 && !parser_->is_done()) {
        const bool in_head = !parser_->is_header_done();
        auto used = parser_->put(buffer_.data(), ec);
        if (ec && ec != http::error::need_more) return false;  // the head stays for a look
        buffer_.consume(used);
        if (ec) {
          ec = {};
          break;
        }
        if (in_head && parser_->is_header_done()) break;  // the body is pulled when wanted
        if (used == 0) break;
      }
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
      return false;
    }
    return true;
  }

  void parse_head() {
    // Head bytes stay in the buffer until the head is complete, so this sees the request line.
    static constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n";
    const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (held.substr(0, kHttp2Preface.size()) == kHttp2Preface)
      return close_orderly();  // an HTTP/2 client: not served on this port
    error_code ec;
    if (!feed(ec)) return on_head(ec);
    if (parser_->is_header_done()) return on_head({});
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return on_head(http::error::buffer_overflow);  // the head does not fit
    read_some(buffer_.prepare(std::min<std::size_t>(65536, room)),
              [self = shared_from_this()](error_code ec, std::size_t n) {
                self->buffer_.commit(n);
                if (!self->socket_.is_open()) return;  // ended by its deadline
                if (ec == net::error::eof)
                  return self->on_head(self->parser_->got_some() || self->buffer_.size() > 0
                                           ? http::error::partial_message
                                           : http::error::end_of_stream);
                if (ec) return self->close_now();
                self->parse_head();
              });
  }

  void on_head(error_code ec) {
    if (ec) {
      // A clean close between requests, a client that stops part-way through a head, and I/O
      // errors end the connection without an answer.
      if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
          ec.category() != http::make_error_code(http::error::end_of_stream).category())
        return close_orderly();
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return refuse(431);
      if (ec == http::error::bad_content_length &&
          head_has_huge_content_length(
              {static_cast<const char*>(buffer_.data().data()), buffer_.size()}))
        return refuse(431);
      return refuse(400);
    }
    auto& req = parser_->get();
    version_ = req.version();
    if (version_ != 10 && version_ != 11) return refuse(400);

    std::size_t field_count = 0, host_fields = 0;
    std::optional<std::string_view> host, last_transfer_encoding;
    bool has_origin = false, close_listed = false, keep_alive_listed = false, expect = false;
    for (const auto& f : req) {
      ++field_count;
      const auto name = sv(f.name_string());
      const auto value = sv(f.value());
      if (iequals(name, "host")) {
        ++host_fields;
        if (!host) host = value;
      } else if (iequals(name, "origin")) {
        has_origin = true;
      } else if (iequals(name, "connection")) {
        close_listed = close_listed || lists_token(value, "close");
        keep_alive_listed = keep_alive_listed || lists_token(value, "keep-alive");
      } else if (iequals(name, "transfer-encoding")) {
        last_transfer_encoding = value;
      } else if (iequals(name, "expect")) {
        expect = expect || iequals(value, "100-continue");
      }
    }
    if (field_count > kMaxHeaderFields) return refuse(431);
    if (req.target().size() > kMaxTargetLength) return refuse(414);
    if (last_transfer_encoding) {
      // Only chunked framing is understood, and HTTP/1.0 has no transfer codings at all.
      auto te = *last_transfer_encoding;
      auto comma = te.rfind(',');
      auto last = comma == std::string_view::npos ? te : te.substr(comma + 1);
      while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
      if (version_ == 10 || !iequals(last, "chunked")) return refuse(400);
    }
    if (auto length = parser_->content_length(); length && *length >= kContentLengthCeiling)
      return refuse(431);

    keep_alive_ = version_ == 11 ? !close_listed : keep_alive_listed;
    keep_alive_requested_ = version_ == 10 && keep_alive_listed;
    head_request_ = req.method_string() == "HEAD";
    expect_continue_ = version_ == 11 && expect;

    if (unknown_peer_) {
      close_after_ = true;
      return write_response(plain_text_response(503, unknown_peer_text(*unknown_peer_)));
    }
    McpRequestHead head{sv(req.method_string()), sv(req.target()), host, has_origin, host_fields};
    if (authority_is_ambiguous(head, shared_.port)) return refuse(400);
    if (auto refusal = admit_head(head, shared_.port)) {
      // Whatever of the body has already arrived is taken; a body left unfinished means that the
      // connection cannot carry another request.
      if (!take_arrived_body()) close_after_ = true;
      return write_response(std::move(*refusal));
    }
    collect_body();
  }

  // The server's own refusal of a head: empty body, then the connection ends.
  void refuse(std::uint16_t status) {
    version_ = 11;
    head_request_ = false;
    close_after_ = true;
    write_response(McpResponse{status, {}, {}}, /*force_close_field=*/true);
  }

  // Runs the body bytes already read, and those the socket holds now, through the parser without
  // waiting for more. Answers whether the body is complete.
  bool take_arrived_body() {
    if (parser_->is_done()) return true;
    parser_->get().body().discard = true;
    for (;;) {
      error_code ec;
      if (!feed(ec)) return false;
      if (parser_->is_done()) return true;
      const std::size_t available = socket_.available(ec);
      const std::size_t room = buffer_.max_size() - buffer_.size();
      if (ec || available == 0 || room == 0) return false;
      auto n = socket_.read_some(buffer_.prepare(std::min(available, room)), ec);
      if (ec) return false;
      buffer_.commit(n);
    }
  }

  // ---- request body ----

  void collect_body() {
    if (parser_->is_done()) return body_done();
    guard(Guard::Stall);
    if (expect_continue_) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](error_code ec, std::size_t) {
                                if (ec) return self->close_now();
                                self->read_body_piece();
                              });
    }
    read_body_piece();
  }

  void read_body_piece() {
    error_code ec;
    if (!feed(ec)) return body_failed();
    if (parser_->is_done()) return body_done();
    read_some(buffer_.prepare(std::min<std::size_t>(65536, buffer_.max_size() - buffer_.size())),
              [self = shared_from_this()](error_code ec, std::size_t n) {
                self->buffer_.commit(n);
                if (!self->socket_.is_open()) return;  // ended by its deadline
                if (ec) return self->body_failed();    // cut short or broken off
                self->progressed();
                self->read_body_piece();
              });
  }

  // Over the limit, broken framing, or a body cut short: refused, and the connection ends.
  void body_failed() {
    close_after_ = true;
    write_response(body_refusal());
  }

  void body_done() {
    unguard();  // the wait for the page's answer has a deadline of its own
    std::string body = std::move(parser_->get().body().data);
    parser_.reset();
    if (!fw::is_valid_utf8(body)) return write_response(plain_text_response(400, kNotUtf8Text));
    hand_off(std::move(body));
  }

  // ---- hand-off and the wait for the page's answer ----

  void hand_off(std::string body) {
    id_ = shared_.next_id->fetch_add(1);
    auto [sender, receiver] = make_answer_channel();
    shared_.pending->insert(id_, std::move(sender));
    // An answer given before the emitter returns is kept in the channel and found below.
    if (!(*shared_.emitter)(id_, std::move(body))) {
      shared_.pending->remove(id_);
      return write_response(outcome_response(AnswerOutcome::WindowNotReady));
    }
    answer_.emplace(std::move(receiver));
    answer_->on_change([weak = weak_from_this()] {
      if (auto self = weak.lock())
        net::post(self->socket_.get_executor(), [self] { self->examine(); });
    });
    deadline_at_ = std::chrono::steady_clock::now() + shared_.answer_deadline;
    deadline_.expires_at(deadline_at_);
    deadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec != net::error::operation_aborted) self->examine();
    });
    waiting_ = true;
    // Bytes of a further request already read stop the watch for a closing client.
    if (buffer_.size() == 0) watch();
    examine();
  }

  // The channel first, the deadline second, at every wake-up.
  void examine() {
    if (!waiting_) return;
    std::optional<std::string> text;
    switch (answer_->poll(text)) {
      case AnswerReceiver::Status::Answered:
        return finish_wait(text ? outcome_response(AnswerOutcome::Text, std::move(*text))
                                : outcome_response(AnswerOutcome::NoText));
      case AnswerReceiver::Status::Closed:
        return finish_wait(outcome_response(AnswerOutcome::Closed));
      case AnswerReceiver::Status::Empty:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline_at_)
      finish_wait(outcome_response(AnswerOutcome::TimedOut));
  }

  void finish_wait(McpResponse response) {
    waiting_ = false;
    answer_.reset();
    deadline_.cancel();
    shared_.pending->remove(id_);
    write_response(std::move(response));
  }

  // Reads while a request waits, only to learn that the client has gone.
  void watch() {
    watching_ = true;
    const std::size_t room = std::min<std::size_t>(65536, buffer_.max_size() - buffer_.size());
    read_some(buffer_.prepare(room),
              beast::bind_front_handler(&McpConnection::on_watch, shared_from_this()));
  }

  void on_watch(error_code ec, std::size_t n) {
    watching_ = false;
    buffer_.commit(n);
    if (waiting_) {
      if (ec) abandon();
      return;  // data of a further request: it waits in the buffer
    }
    // The answer was produced meanwhile. A client that has gone sends nothing more, and a read
    // after the end of its stream would not complete, so the connection ends after the answer.
    if (ec) peer_closed_ = true;
    if (resume_after_watch_) {
      resume_after_watch_ = false;
      next_request();
    }
  }

  // The client went away while its request waited: no answer is written, and the request's entry
  // stays in the pending table for a later answer to find and drop.
  void abandon() {
    waiting_ = false;
    answer_.reset();
    deadline_.cancel();
    close_now();
  }

  // ---- response ----

  void write_response(McpResponse response, bool force_close_field = false) {
    if (!keep_alive_) close_after_ = true;
    WireOptions options;
    options.http10 = version_ == 10;
    options.head_request = head_request_;
    if (close_after_) {
      if (force_close_field || version_ == 11 || keep_alive_requested_)
        options.connection = ConnectionField::Close;
    } else if (version_ == 10) {
      options.connection = ConnectionField::KeepAlive;
    }
    out_ = serialize_response(response, options, http_date_now());
    guard(Guard::Stall);
    // Called before each piece is written and after each one that was: every call but the first
    // follows progress.
    auto progress = [this](const error_code& ec, std::size_t) -> std::size_t {
      progressed();
      return ec ? 0 : 65536;
    };
    net::async_write(socket_, net::buffer(out_), progress,
                     beast::bind_front_handler(&McpConnection::on_write, shared_from_this()));
  }

  void on_write(error_code ec, std::size_t) {
    out_.clear();
    unguard();
    if (ec) return close_now();
    if (close_after_) return linger_close();
    if (watching_) {
      resume_after_watch_ = true;  // the watch's read hands over to the next head
      return guard(Guard::Head);
    }
    next_request();
  }

  void next_request() {
    if (peer_closed_) return close_orderly();
    read_head();
  }

  // ---- ending ----

  void close_now() {
    error_code ignored;
    deadline_.cancel();
    unguard();
    socket_.close(ignored);
  }

  void close_orderly() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    close_now();
  }

  void linger_close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    guard(Guard::Stall);
    if (watching_) return;  // the outstanding read ends when the client closes or its watch ends
    drain();
  }

  void drain() {
    read_some(net::buffer(scratch_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kLingerDrainLimit) return self->close_now();
      self->progressed();
      self->drain();
    });
  }

  tcp::socket socket_;
  McpShared shared_;
  ConnectionCount::Slot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<CollectBody>> parser_;
  net::steady_timer deadline_;
  net::steady_timer guard_timer_;
  Guard guard_kind_ = Guard::None;
  Clock::duration guard_limit_{};
  Clock::time_point guard_until_;
  std::uint64_t guard_round_ = 0;
  std::optional<std::string> unknown_peer_;
  std::chrono::steady_clock::time_point deadline_at_;
  std::optional<AnswerReceiver> answer_;
  std::uint64_t id_ = 0;
  std::string out_;
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool keep_alive_requested_ = false;
  bool close_after_ = false;
  bool head_request_ = false;
  bool expect_continue_ = false;
  bool waiting_ = false;
  bool watching_ = false;
  bool resume_after_watch_ = false;
  bool peer_closed_ = false;
};

}  // namespace

void serve_mcp_connection(tcp::socket socket, McpShared shared, ConnectionCount::Slot slot,
                          std::optional<std::string> unknown_peer) {
  std::make_shared<McpConnection>(std::move(socket), std::move(shared), std::move(slot),
                                  std::move(unknown_peer))
      ->start();
}

}  // namespace tl::desktop
