#include "bridge.hpp"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

#include <QTimer>

namespace tl::fw::qt {
namespace {

QString utf16(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Read from the history at once: it changes in the same step that shows a committed document,
// while the page's signals of it come later.
DocumentWatch::Entry committed(QWebEnginePage& page) {
  QWebEngineHistory* history = page.history();
  const QWebEngineHistoryItem item = history->currentItem();
  return DocumentWatch::Entry{item.url().toString().toStdString(), history->count(),
                              history->currentItemIndex(), item.lastVisited().toMSecsSinceEpoch()};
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
  out.look = [self] {
    if (self) self->look();
  };
  channel_ = PageChannel::create(std::move(window_label), std::move(webview_label), std::move(app),
                                 std::move(raw_answers), std::move(out), protocol::kMaxArgsBytes,
                                 std::move(byte_socket));
  // The document is known from the page's own navigation, never from what a page says. Asking
  // for a navigation changes nothing yet: the old document stays, and keeps its calls, until a
  // new one commits.
  connect(page, &QWebEnginePage::navigationRequested, this,
          [this](QWebEngineNavigationRequest& request) {
            if (request.isMainFrame()) watch_.requested(request.url().toString().toStdString());
          });
  // Besides the look before every message: the old document's listeners go as soon as it does.
  connect(page, &QWebEnginePage::urlChanged, this, &Bridge::look);
  connect(page, &QWebEnginePage::titleChanged, this, &Bridge::look);
  connect(page, &QWebEnginePage::loadingChanged, this, &Bridge::look);
  // Pieces of calls never made leave memory even when the page sends nothing more.
  auto* sweep = new QTimer(this);
  connect(sweep, &QTimer::timeout, this, [this] { channel_->drop_expired(); });
  sweep->start(std::chrono::seconds(5));
}

void Bridge::look() {
  if (page_ && watch_.replaced(committed(*page_))) document_changed();
}

Bridge::~Bridge() = default;

PageChannel::Page Bridge::page_now() {
  // The call itself says nothing about its sender: the page's address when it arrives decides, as
  // the view and its history both have it. The view hears of a commit only a moment later; the
  // history may already name an entry still on its way back.
  look();
  if (!page_) return PageChannel::Page{};
  const QUrl url = page_->url();
  const bool own = is_own_(url) && is_own_(page_->history()->currentItem().url());
  return PageChannel::Page{url.toString().toStdString(), own};
}

void Bridge::invoke(double id, const QString& command, const QString& args, bool raw_bytes) {
  const auto page = page_now();
  channel_->invoke(id, command.toStdString(), args.toStdString(), raw_bytes, page);
}

void Bridge::part(double id, const QString& text) {
  const auto page = page_now();
  channel_->part(id, text.toStdString(), page);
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
