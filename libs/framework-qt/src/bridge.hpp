#pragma once
// The toolkit end of one web view's page channel: forwards between the page's QWebChannel and the
// platform-neutral PageChannel, and tells it natively when the page's document was replaced. Main
// thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "tl/fw/document_watch.hpp"
#include "tl/fw/page_channel.hpp"

class QWebEnginePage;

namespace tl::fw::qt {

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(std::string window_label, std::string webview_label, QWebEnginePage* page,
         std::shared_ptr<App> app, std::shared_ptr<RawAnswerStore> raw_answers,
         std::shared_ptr<ByteSocket> byte_socket, std::function<bool(const QUrl&)> is_own,
         QObject* parent);
  ~Bridge() override;

  // A call from the page. `id` numbers the call within its document.
  Q_INVOKABLE void invoke(double id, const QString& command, const QString& args, bool raw_bytes);
  // One piece of the argument text of call `id`, sent before the call itself when the text is
  // large; the call's own `args` then continue it.
  Q_INVOKABLE void part(double id, const QString& text);
  // What the page needs to open its byte socket, as JSON {"port", "secret"}; empty for any page
  // but the app's own, or when there is no socket.
  Q_INVOKABLE QString byteSocket();

  void deliver_event(const EventDelivery& delivery);
  // The page's document is gone (a new one committed, a failed renderer).
  void document_changed();

  const std::string& webview_label() const { return webview_label_; }

 Q_SIGNALS:
  // The answer to call `id`: `json` is the value or the error text as JSON; with a `token` the
  // value is a byte array that the page fetches raw from the app's scheme or takes from its byte
  // socket, and with `plain` makes into a plain array of numbers.
  void answered(double id, bool ok, const QString& json, const QString& token, bool plain);
  // An event for listener `listener_id`; with a `token` the payload's text is fetched raw.
  void event(double listener_id, const QString& name, const QString& payload, const QString& token);

 private:
  PageChannel::Page page_now();
  // Notices a document committed since the last look.
  void look();

  std::string webview_label_;
  QPointer<QWebEnginePage> page_;
  std::function<bool(const QUrl&)> is_own_;
  DocumentWatch watch_;
  std::shared_ptr<PageChannel> channel_;
};

}  // namespace tl::fw::qt
