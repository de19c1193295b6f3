#include "bridge.hpp"

#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

namespace tl::fw::qt {
namespace {

QString utf16(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

Bridge::Bridge(std::string window_label, std::string webview_label, QWebEnginePage* page,
               std::shared_ptr<App> app, std::shared_ptr<RawAnswerStore> raw_answers,
               std::shared_ptr<ByteSocket> byte_socket, std::function<bool(const QUrl&)> is_own,
               QObject* parent)
    : QObject(parent), webview_label_(webview_label), page_(page), is_own_(std::move(is_own)) {
  QPointer<Bridge> self(this);
  PageChannel::Output out;
  out.answer = [self](PageChannel::Answer a) {
    if (self) {
      Q_EMIT self->answered(a.id, a.ok, QString::fromStdString(a.json),
                            QString::fromStdString(a.token), a.plain);
    }
  };
  out.event = [self](PageChannel::Event e) {
    if (self) {
      Q_EMIT self->event(e.listener_id, QString::fromStdString(e.name), utf16(e.payload),
                         QString::fromStdString(e.token));
    }
  };
  channel_ = PageChannel::create(std::move(window_label), std::move(webview_label), std::move(app),
                                 std::move(raw_answers), std::move(out), protocol::kMaxArgsBytes,
                                 std::move(byte_socket));
  // The document is known from the page's own navigation, never from what a page says: a new
  // main-frame navigation means whatever the old document was owed goes with it.
  connect(page, &QWebEnginePage::navigationRequested, this,
          [this](QWebEngineNavigationRequest& request) {
            if (request.isMainFrame()) document_changed();
          });
}

Bridge::~Bridge() = default;

PageChannel::Page Bridge::page_now() const {
  // The call itself says nothing about its sender: the page's address when it arrives decides.
  QUrl url = page_ ? page_->url() : QUrl();
  return PageChannel::Page{url.toString().toStdString(), is_own_(url)};
}

void Bridge::invoke(double id, const QString& command, const QString& args, bool raw_bytes) {
  channel_->invoke(id, command.toStdString(), args.toStdString(), raw_bytes, page_now());
}

void Bridge::part(double id, const QString& text) {
  channel_->part(id, text.toStdString(), page_now());
}

QString Bridge::byteSocket() {
  auto ticket = channel_->socket_ticket(page_now());
  return ticket ? QString::fromStdString(*ticket) : QString();
}

void Bridge::deliver_event(const EventDelivery& delivery) {
  channel_->deliver_event(delivery, page_now());
}

void Bridge::document_changed() { channel_->document_changed(); }

}  // namespace tl::fw::qt
