#pragma once
// The native end of one web view's page channel, without the toolkit: it reassembles argument
// pieces within their limits, knows which document is current and who calls, hands answers and
// events only to the document they belong to, and parks byte answers for a raw fetch. With a byte
// socket, the own document may send byte arguments ahead of its calls and get byte answers on it.
//
// Threads: every member runs on the main thread. Answers may be sent from any thread; they reach
// the page through the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tl/fw/app.hpp"
#include "tl/fw/arg_pieces.hpp"
#include "tl/fw/byte_socket.hpp"
#include "tl/fw/protocol.hpp"
#include "tl/fw/raw_answers.hpp"

namespace tl::fw {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  struct Answer {
    double id = 0;
    bool ok = true;
    std::string json;  // the value, or the error text as a JSON string
    // Set when the value is bytes: fetched raw under this token, or protocol::kSocketToken when
    // they come on the document's byte socket.
    std::string token;
    // With a token: the page makes the bytes into a plain array of numbers (Reply::plain).
    bool plain = false;
  };
  struct Event {
    double listener_id = 0;
    std::string name;
    std::string payload;  // JSON; with a token, the skeleton whose text is fetched raw
    std::string token;
  };
  // How the channel reaches the page. Main thread.
  struct Output {
    std::function<void(Answer)> answer;
    std::function<void(Event)> event;
    // Asked before a message of the page is taken and before anything reaches the page: the host
    // calls document_changed() here when the page's document was replaced since it last looked,
    // so nothing of the old document reaches the new one, however late either hears of it.
    std::function<void()> look;
  };
  // What the host knows natively of the page when a message arrives: its address and whether
  // that is the application's own content.
  struct Page {
    std::string url;
    bool own = false;
  };

  // A channel starts with a new document current. `max_args_bytes` bounds one call's argument
  // text; what a document sends ahead of its calls shares the byte socket's bound per document.
  static std::shared_ptr<PageChannel> create(std::string window_label, std::string webview_label,
                                             std::shared_ptr<App> app,
                                             std::shared_ptr<RawAnswerStore> raw_answers,
                                             Output output,
                                             std::size_t max_args_bytes = protocol::kMaxArgsBytes,
                                             std::shared_ptr<ByteSocket> byte_socket = nullptr);
  // The web view closed: its document is gone.
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // The page's document was replaced: everything of the old one is dropped (pieces, pending and
  // raw answers, listeners), the application hears it is gone, and what follows belongs to a new
  // document.
  void document_changed();
  std::uint64_t document_id() const { return document_id_; }

  // One piece of call `id`'s argument text, ahead of the call. Taken only from the own content.
  void part(double id, std::string_view text, const Page& page);
  // The call `id` itself; `args` ends its argument text.
  void invoke(double id, std::string command, std::string_view args, bool raw_bytes,
              const Page& page);
  // An event for one listener: reaches the page only if the listener's document is current and
  // the page shows the own content.
  void deliver_event(const EventDelivery& delivery, const Page& page);

  // What the current document needs to open its byte socket, as JSON {"port", "secret"}: only for
  // the own content, and null without a socket.
  std::optional<std::string> socket_ticket(const Page& page);

  // The argument text held for calls not yet made.
  std::size_t held_piece_bytes() const { return pieces_.held_bytes(); }
  // Forgets the pieces of calls that stopped arriving.
  void drop_expired() { pieces_.drop_expired(); }

 private:
  PageChannel(std::string window_label, std::string webview_label, std::shared_ptr<App> app,
              std::shared_ptr<RawAnswerStore> raw_answers, Output output,
              std::size_t max_args_bytes, std::shared_ptr<ByteSocket> byte_socket);
  void look();
  void forget_document(std::uint64_t document_id);
  void answer(std::uint64_t document_id, double id, Reply reply);
  // Answers call `id` with why what it sent passed `limit`; its later pieces are ignored.
  void refuse(double id, AheadLimit limit);
  std::string refusal_text(AheadLimit limit) const;

  const std::string window_label_;
  const std::string webview_label_;
  const std::shared_ptr<App> app_;
  const std::shared_ptr<RawAnswerStore> raw_answers_;
  const Output output_;
  const std::size_t max_args_bytes_;
  const std::shared_ptr<ByteSocket> byte_socket_;
  std::uint64_t document_id_;
  ArgPieces pieces_;          // argument text of calls still arriving
  std::set<double> refused_;  // calls already refused while their pieces arrived
};

}  // namespace tl::fw
