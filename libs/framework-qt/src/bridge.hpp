#pragma once
// The native end of one page's command bridge, published on the page's web channel. Lives on the
// main thread; calls arrive and answers leave there.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tl/fw/app.hpp"

class QWebEnginePage;

namespace tl::fw::qt {

class RawReplyStore;

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(std::string window_label, std::string webview_label, QWebEnginePage* page,
         std::shared_ptr<App> app, RawReplyStore& replies, std::function<bool(const QUrl&)> is_own,
         QObject* parent);

  // A call from the page. `id` numbers the call within the page.
  // `document` identifies the page's document: a new one means the old page and its listeners are
  // gone.
  Q_INVOKABLE void invoke(double id, const QString& command, const QString& args, bool raw_bytes,
                          const QString& document);
  // One piece of the argument text of call `id`, sent before the call itself when the text is
  // large; the call's own `args` then continue it.
  Q_INVOKABLE void part(double id, const QString& text);

  // Sends an event to the page's listener `listener_id`. Main thread.
  void send_event(std::uint64_t listener_id, std::string_view event, std::string_view payload);

  const std::string& webview_label() const { return webview_label_; }

 Q_SIGNALS:
  // The answer to call `id`: `json` is the value or the error text as JSON; with a `token` the
  // value is a byte array that the page fetches raw from the app's scheme.
  void answered(double id, bool ok, const QString& json, const QString& token);
  void event(double listener_id, const QString& name, const QString& payload);

 private:
  Caller caller() const;

  std::string window_label_;
  std::string webview_label_;
  QPointer<QWebEnginePage> page_;
  std::shared_ptr<App> app_;
  RawReplyStore& replies_;
  std::function<bool(const QUrl&)> is_own_;
  QString document_;
  std::uint64_t document_id_ = 0;
  std::map<double, std::string> parts_;
};

}  // namespace tl::fw::qt
