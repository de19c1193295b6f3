#include "app_scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "script_deliveries.hpp"
#include "tl/fw/protocol.hpp"
#include "tl/fw/qt/shell.hpp"

namespace tl::fw::qt {
namespace {

QByteArray latin1(std::string_view s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Qt 6.4's scheme jobs cannot carry a status code; a missing file is answered with this content
// type, which the page's fetch turns into a 404 response.
void reply_not_found(QWebEngineUrlRequestJob* job) {
  auto* buffer = new QBuffer(job);
  buffer->setData("Not Found");
  job->reply(latin1(protocol::kNotFoundType), buffer);
}

// Reads shared bytes in place, so a large answer is not copied once more on its way out.
class SharedBytesDevice : public QIODevice {
 public:
  SharedBytesDevice(RawAnswerStore::Bytes bytes, QObject* parent)
      : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(bytes_->size()); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 at = pos();
    const qint64 n = std::min(max, size() - at);
    if (n <= 0) return 0;
    std::memcpy(data, bytes_->data() + at, static_cast<std::size_t>(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  RawAnswerStore::Bytes bytes_;
};

}  // namespace

AppSchemeHandler::AppSchemeHandler(const AssetTable& assets,
                                   std::shared_ptr<RawAnswerStore> raw_answers,
                                   std::function<bool(const QUrl&)> is_own, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      assets_(assets),
      raw_answers_(std::move(raw_answers)),
      is_own_(std::move(is_own)),
      deliveries_(std::make_shared<ScriptDeliveries>()) {}

void AppSchemeHandler::register_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // Only the application's own content, or the shell itself (no initiator: the window's first
  // load, a reload after a failed renderer), reads the application's origin. Any other page, a
  // data: page (an opaque "null" origin) included, is refused.
  const QUrl initiator = job->initiator();
  if (!initiator.isEmpty() && !is_own_(initiator)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QUrl url = job->requestUrl();
  if (url.host() != kAppHost) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  if (path.starts_with(protocol::kReplyPath)) {
    auto bytes = raw_answers_->take(std::string_view(path).substr(protocol::kReplyPath.size()));
    if (!bytes) {
      reply_not_found(job);
      return;
    }
    job->reply("application/octet-stream", new SharedBytesDevice(std::move(bytes), job));
    return;
  }
  auto asset = assets_.find(path);
  if (!asset) {
    reply_not_found(job);
    return;
  }
  auto data = decompress(*asset);
  if (!data) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  QByteArray body(data->data(), static_cast<qsizetype>(data->size()));
  const QByteArray mime = latin1(asset->mime);
  if (mime == "text/javascript")
    return ScriptDeliveries::reply_script(deliveries_, job, mime, std::move(body));
  if (mime == "text/css") return deliveries_->reply_stylesheet(job, mime, std::move(body));
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(mime, buffer);
}

}  // namespace tl::fw::qt
