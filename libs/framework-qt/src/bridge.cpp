#include "bridge.hpp"

#include <QWebEnginePage>

#include "app_scheme.hpp"

namespace tl::fw::qt {

namespace {
// Unique across every web view of the run, so an id never names two documents.
std::uint64_t next_document_id() {
  static std::uint64_t last = 0;  // main thread only
  return ++last;
}
}  // namespace

Bridge::Bridge(std::string window_label, std::string webview_label, QWebEnginePage* page,
               std::shared_ptr<App> app, RawReplyStore& replies,
               std::function<bool(const QUrl&)> is_own, QObject* parent)
    : QObject(parent),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      page_(page),
      app_(std::move(app)),
      replies_(replies),
      is_own_(std::move(is_own)) {}

Caller Bridge::caller() const {
  // The call itself says nothing about its sender: the page's address at call time decides.
  QUrl url = page_ ? page_->url() : QUrl();
  return Caller{window_label_, webview_label_, is_own_(url) ? Origin::Local : Origin::Remote,
                url.toString().toStdString(), document_id_};
}

void Bridge::invoke(double id, const QString& command, const QString& args, bool raw_bytes,
                    const QString& document) {
  if (document != document_) {
    if (!document_.isEmpty()) {
      app_->listeners().clear_webview(webview_label_);
      app_->document_gone(document_id_);
    }
    document_ = document;
    document_id_ = next_document_id();
  }
  QPointer<Bridge> self(this);
  Host* host = &app_->host();
  Invocation inv;
  inv.command = command.toStdString();
  if (auto it = parts_.find(id); it != parts_.end()) {
    inv.args = std::move(it->second);
    parts_.erase(it);
    inv.args += args.toStdString();
  } else {
    inv.args = args.toStdString();
  }
  inv.caller = caller();
  inv.raw_bytes = raw_bytes;
  inv.app = app_;
  RawReplyStore* replies = &replies_;
  inv.responder = Responder([self, host, replies, id](Reply reply) {
    // Answers may come from any thread; the page hears them on the main thread. The text is made
    // ready here, so the main thread only hands it over; byte arrays are parked for the page to
    // fetch raw.
    QString token;
    if (reply.bytes) token = QString::fromStdString(replies->put(std::move(reply.bytes)));
    auto deliver = [self, id, ok = reply.ok, json = QString::fromStdString(reply.json),
                    token = std::move(token)] {
      if (self) Q_EMIT self->answered(id, ok, json, token);
    };
    if (host->on_main_thread()) {
      deliver();
    } else {
      (void)host->post_to_main(std::move(deliver));
    }
  });
  app_->dispatch(std::move(inv));
}

void Bridge::part(double id, const QString& text) { parts_[id] += text.toStdString(); }

void Bridge::send_event(std::uint64_t listener_id, std::string_view event,
                        std::string_view payload) {
  Q_EMIT this->event(static_cast<double>(listener_id),
                     QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size())),
                     QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size())));
}

}  // namespace tl::fw::qt
