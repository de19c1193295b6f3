#include "app_scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <random>

#include "tl/fw/qt/shell.hpp"

namespace tl::fw::qt {
namespace {

constexpr std::string_view kReplyPrefix = "/__tl/reply/";

std::string random_token() {
  static thread_local std::random_device rd;
  std::uniform_int_distribution<unsigned> d(0, 15);
  std::string t(32, '0');
  for (auto& c : t) c = "0123456789abcdef"[d(rd)];
  return t;
}

}  // namespace

std::string RawReplyStore::put(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::lock_guard lock(mutex_);
  std::string token = random_token();
  replies_[token] = std::move(bytes);
  return token;
}

std::shared_ptr<const std::vector<std::uint8_t>> RawReplyStore::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = replies_.find(token);
  if (it == replies_.end()) return nullptr;
  auto bytes = std::move(it->second);
  replies_.erase(it);
  return bytes;
}

AppSchemeHandler::AppSchemeHandler(const AssetTable& assets, RawReplyStore& replies,
                                   QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets), replies_(replies) {}

void AppSchemeHandler::register_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kAppHost) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  auto* buffer = new QBuffer(job);
  if (path.rfind(kReplyPrefix, 0) == 0) {
    auto bytes = replies_.take(path.substr(kReplyPrefix.size()));
    if (!bytes) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    buffer->setData(reinterpret_cast<const char*>(bytes->data()),
                    static_cast<qsizetype>(bytes->size()));
    job->reply("application/octet-stream", buffer);
    return;
  }
  auto asset = assets_.find(path);
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto data = decompress(*asset);
  if (!data) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  buffer->setData(data->data(), static_cast<qsizetype>(data->size()));
  job->reply(QByteArray(asset->mime.data(), static_cast<qsizetype>(asset->mime.size())), buffer);
}

}  // namespace tl::fw::qt
