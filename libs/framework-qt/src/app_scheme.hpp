#pragma once
// Serves the embedded web application and one-shot raw answers from tlapp://localhost/, to the
// application's own content only.
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <memory>

#include "tl/fw/assets.hpp"
#include "tl/fw/raw_answers.hpp"

namespace tl::fw::qt {

class ScriptDeliveries;

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // `is_own` tells whether an origin is the application's own content.
  AppSchemeHandler(const AssetTable& assets, std::shared_ptr<RawAnswerStore> raw_answers,
                   std::function<bool(const QUrl&)> is_own, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with the web engine. Before the Qt application exists.
  static void register_scheme();

 private:
  const AssetTable& assets_;
  std::shared_ptr<RawAnswerStore> raw_answers_;
  std::function<bool(const QUrl&)> is_own_;
  // Shared with the bodies being read, which tell it from the web engine's thread.
  std::shared_ptr<ScriptDeliveries> deliveries_;
};

}  // namespace tl::fw::qt
