#pragma once
// Serves the embedded web application and one-shot raw-byte answers from tlapp://localhost/.
#include <QWebEngineUrlSchemeHandler>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tl/fw/assets.hpp"

namespace tl::fw::qt {

// Byte-array answers waiting for the page to fetch them. Any thread.
class RawReplyStore {
 public:
  // Keeps `bytes` and answers the unguessable token under which the page fetches them once.
  std::string put(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  std::shared_ptr<const std::vector<std::uint8_t>> take(const std::string& token);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> replies_;
};

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AppSchemeHandler(const AssetTable& assets, RawReplyStore& replies, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with the web engine. Before the Qt application exists.
  static void register_scheme();

 private:
  const AssetTable& assets_;
  RawReplyStore& replies_;
};

}  // namespace tl::fw::qt
