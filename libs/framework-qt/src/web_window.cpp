#include "web_window.hpp"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "bridge.hpp"

namespace tl::fw::qt {

WebWindow::WebWindow(const WindowConfig& config, const QUrl& url, QWebEngineProfile* profile,
                     const QString& bridge_script, std::shared_ptr<App> app, RawReplyStore& replies,
                     std::function<bool(const QUrl&)> is_own)
    : label_(config.label), config_(config) {
  setWindowTitle(QString::fromStdString(config.title));
  resize(config.width, config.height);

  view_ = new QWebEngineView(this);
  page_ = new QWebEnginePage(profile, view_);
  view_->setPage(page_);
  setCentralWidget(view_);

  QWebEngineScript script;
  script.setName("tessaloume-bridge");
  script.setSourceCode(bridge_script);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_->scripts().insert(script);

  channel_ = new QWebChannel(page_);
  bridge_ = new Bridge(config.label, config.label, page_, std::move(app), replies,
                       std::move(is_own), page_);
  channel_->registerObject("tlBridge", bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  page_->load(url);
}

WebWindow::~WebWindow() {
  // The page goes before the profile it belongs to.
  delete view_;
}

void WebWindow::show_configured() {
  if (!config_.visible) return;
  if (config_.maximized) {
    showMaximized();
  } else {
    show();
  }
}

}  // namespace tl::fw::qt
