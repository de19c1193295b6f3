/*
 * Connects one web view's page to the app: it takes calls, argument pieces and socket uploads from
 * the page, dispatches invocations to the App, and sends replies and events back through Output.
 * Each page load gets a fresh run-wide document id that tags replies, stored answers, uploads and
 * events; after document_changed replaces it, anything addressed to the old id is dropped and the
 * old document's state elsewhere is forgotten. A call's arguments may come as text pieces, socket
 * bytes and the final invoke text, and their sum is capped by max_args_bytes_. Callbacks from
 * other threads hold a weak pointer and post to the main thread.
 */
#include "tl/fw/page_channel.hpp"

#include <atomic>

#include "tl/fw/document_watch.hpp"

namespace tl::fw {
namespace {

// Unique across every web view of the run, so an id never names two documents.
std::uint64_t next_document_id() {
  // The first id is 1, so 0, which ListenerRegistry reads as no document, is never issued.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string oversized_text(std::size_t limit) {
  // Whole MiB, rounded down: 16 MiB shows as 16, 1.5 MiB as 1.
  return "the call's arguments are larger than " + std::to_string(limit >> 20) +
         " MiB, the most a call may carry";
}

std::shared_ptr<AheadBudget> ahead_budget(const std::shared_ptr<ByteSocket>& socket) {
  // With a socket the text pieces draw on the budget the socket hands out; without one they get a
  // budget of their own.
  return socket ? socket->ahead_budget() : std::make_shared<AheadBudget>();
}

}  // namespace

std::shared_ptr<PageChannel> PageChannel::create(std::string window_label,
                                                 std::string webview_label,
                                                 std::shared_ptr<App> app,
                                                 std::shared_ptr<RawAnswerStore> raw_answers,
                                                 Output output, std::size_t max_args_bytes,
                                                 std::shared_ptr<ByteSocket> byte_socket) {
  // Always owned by a shared_ptr, which weak_from_this in the callbacks requires.
  return std::shared_ptr<PageChannel>(new PageChannel(
      std::move(window_label), std::move(webview_label), std::move(app), std::move(raw_answers),
      std::move(output), max_args_bytes, std::move(byte_socket)));
}

// The pieces_ initializer reads byte_socket_, so byte_socket_ must be declared, and so
// initialized, before pieces_.
PageChannel::PageChannel(std::string window_label, std::string webview_label,
                         std::shared_ptr<App> app, std::shared_ptr<RawAnswerStore> raw_answers,
                         Output output, std::size_t max_args_bytes,
                         std::shared_ptr<ByteSocket> byte_socket)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      app_(std::move(app)),
      raw_answers_(std::move(raw_answers)),
      output_(std::move(output)),
      max_args_bytes_(max_args_bytes),
      byte_socket_(std::move(byte_socket)),
      document_id_(next_document_id()),
      pieces_(max_args_bytes, ahead_budget(byte_socket_),
              byte_socket_ ? byte_socket_->options().lifetime : AheadBudget::kLifetime) {}

PageChannel::~PageChannel() { forget_document(document_id_); }

// The new id is set first, so a reply that arrives for the old document fails the id check in
// answer; then the old document's state is dropped.
void PageChannel::document_changed() {
  const std::uint64_t old = document_id_;
  document_id_ = next_document_id();
  pieces_.clear();
  refused_.clear();
  forget_document(old);
}

void PageChannel::forget_document(std::uint64_t document_id) {
  raw_answers_->drop_document(document_id);
  if (byte_socket_) byte_socket_->document_gone(document_id);
  app_->document_gone(document_id);
}

void PageChannel::look() {
  if (output_.look) output_.look();
}

// Only the page's own content with an origin gets a ticket: JSON with the socket port and the
// secret admit returns.
std::optional<std::string> PageChannel::socket_ticket(const Page& page) {
  look();
  if (!byte_socket_ || !page.own) return std::nullopt;
  const auto origin = origin_of(page.url);
  if (origin.empty()) return std::nullopt;
  std::weak_ptr<PageChannel> weak = weak_from_this();
  Host* host = &app_->host();
  const std::uint64_t document = document_id_;
  // Bytes over a limit: the call is refused at once, as its argument text would be.
  auto refused = [weak, host, document](double call_id, ByteUploads::Limit limit) {
    (void)host->post_to_main([weak, document, call_id, limit] {
      // The channel may be gone, or its document replaced, by the time the main thread runs this;
      // answer drops a stale document.
      if (auto self = weak.lock())
        self->answer(document, call_id, Reply::failure(self->refusal_text(limit)));
    });
  };
  auto secret = byte_socket_->admit(SocketIdentity{window_label_, webview_label_, document, origin},
                                    std::move(refused));
  return "{\"port\":" + std::to_string(byte_socket_->port()) + ",\"secret\":\"" + secret + "\"}";
}

// A document limit takes the budget's text; any other limit gets the per-call size text.
std::string PageChannel::refusal_text(AheadLimit limit) const {
  if (limit == AheadLimit::Document) return pieces_.budget().refusal_text();
  return oversized_text(max_args_bytes_);
}

// Remembering the id makes later pieces ignored and lets invoke skip the call.
void PageChannel::refuse(double id, AheadLimit limit) {
  refused_.insert(id);
  answer(document_id_, id, Reply::failure(refusal_text(limit)));
}

void PageChannel::part(double id, std::string_view text, const Page& page) {
  look();
  // Another page shown in the window has no say in the own content's calls.
  if (!page.own || refused_.count(id) != 0) return;
  // The first piece that passes a limit answers the call with a failure at once.
  if (auto limit = pieces_.add(document_id_, id, text); limit != AheadLimit::None)
    refuse(id, limit);
}

void PageChannel::invoke(double id, std::string command, std::string_view args, bool raw_bytes,
                         const Page& page) {
  look();
  if (refused_.erase(id) != 0) return;  // answered when its pieces passed the limit
  Invocation inv;
  ByteUploads::Taken sent;
  // take removes the upload, so its bytes are released even when the call is then refused.
  if (byte_socket_) sent = byte_socket_->take(document_id_, id);
  if (sent.refused != ByteUploads::Limit::None) {
    // Answered when its bytes passed a limit; a call made all the same is refused again.
    answer(document_id_, id, Reply::failure(refusal_text(sent.refused)));
    return;
  }
  // For example, with a 16 MiB cap, 10 MiB of pieces, 2 MiB of final text and 5 MiB of socket
  // bytes make 17 MiB and are refused; collected pieces are dropped too.
  if (pieces_.bytes(id) + args.size() + sent.bytes > max_args_bytes_) {
    pieces_.drop(id);
    answer(document_id_, id, Reply::failure(oversized_text(max_args_bytes_)));
    return;
  }
  // Joins any held pieces with the final text.
  inv.args = pieces_.take(id, args);
  inv.byte_args = std::move(sent.args);
  inv.command = std::move(command);
  // Calls from another page in the window are still dispatched, marked Remote.
  inv.caller = Caller{window_label_, webview_label_, page.own ? Origin::Local : Origin::Remote,
                      page.url, document_id_};
  inv.raw_bytes = raw_bytes;
  inv.app = app_;
  std::weak_ptr<PageChannel> weak = weak_from_this();
  Host* host = &app_->host();
  // The responder may run on any thread: on the main thread it answers directly, otherwise it
  // posts there, and the captured document id drops a reply to a replaced page.
  inv.responder = Responder([weak, host, document = document_id_, id](Reply reply) {
    auto deliver = [weak, document, id, reply = std::move(reply)]() mutable {
      if (auto self = weak.lock()) self->answer(document, id, std::move(reply));
    };
    if (host->on_main_thread()) {
      deliver();
    } else {
      (void)host->post_to_main(std::move(deliver));
    }
  });
  app_->dispatch(std::move(inv));
}

void PageChannel::answer(std::uint64_t document_id, double id, Reply reply) {
  look();
  // The document that called is gone: whatever replaced it hears nothing of the call.
  if (document_id != document_id_) return;
  Answer a{id, reply.ok, std::move(reply.json), {}, reply.plain};
  // Bytes go over the socket when it takes them, marked with kSocketToken; otherwise they are
  // stored under a token the page fetches.
  if (reply.bytes) {
    if (byte_socket_ && byte_socket_->send_answer(document_id, id, reply.bytes)) {
      a.token = protocol::kSocketToken;
    } else {
      a.token = raw_answers_->put(document_id, std::move(reply.bytes));
    }
  }
  output_.answer(std::move(a));
}

void PageChannel::deliver_event(const EventDelivery& d, const Page& page) {
  look();
  // Events reach only the current document and only the window's own content.
  if (d.document_id != document_id_ || !page.own) return;
  Event e{
      static_cast<double>(d.listener_id), std::string(d.event), std::string(d.payload_json), {}};
  // Any payload text is stored as a raw answer, and the page fetches it by token.
  if (d.text) e.token = raw_answers_->put(document_id_, d.text);
  output_.event(std::move(e));
}

}  // namespace tl::fw
