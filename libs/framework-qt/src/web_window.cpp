/*
 * Builds one application window around a web view. The constructor creates the view and a page on
 * the given profile, and injects the bridge script at document creation into the main world of the
 * top frame only. It publishes a Bridge on a web channel under the protocol's channel object name,
 * and only then loads the url, so the script and the channel are in place before the first
 * document runs. When the renderer dies, the window logs it, tells the bridge the document
 * changed, and reloads.
 */
#include "web_window.hpp"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <QTimer>

#include <iostream>

#include "bridge.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::fw::qt {
namespace {

// Gives the words used in the log line; a status outside the four listed cases falls back to
// "ended".
const char* termination_text(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return "ended";
    case QWebEnginePage::AbnormalTerminationStatus:
      return "ended abnormally";
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "killed";
  }
  return "ended";
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, const QUrl& url, QWebEngineProfile* profile,
                     const QString& bridge_script, std::shared_ptr<App> app,
                     std::shared_ptr<RawAnswerStore> raw_answers,
                     std::shared_ptr<ByteSocket> byte_socket,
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

  // The channel and the bridge are parented to the page, which the view owns, so deleting the view
  // takes all three with it.
  channel_ = new QWebChannel(page_);
  bridge_ = new Bridge(config.label, config.label, page_, std::move(app), std::move(raw_answers),
                       std::move(byte_socket), std::move(is_own), page_);
  channel_->registerObject(
      QString::fromUtf8(protocol::kChannelObject.data(),
                        static_cast<qsizetype>(protocol::kChannelObject.size())),
      bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  // A renderer that died leaves a blank window: say so and load the page again.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            std::cerr << "tessaloume: the web view of window \"" << label_
                      << "\" lost its renderer (" << termination_text(status) << ", exit code "
                      << code << "); reloading\n";
            // Reported before the reload is queued, so the bridge hears of the change ahead of the
            // next document.
            bridge_->document_changed();
            // Posted with zero delay instead of reloading inside the signal handler, with page_ as
            // context so the call is dropped if the page is deleted before it runs.
            QTimer::singleShot(0, page_,
                               [page = page_] { page->triggerAction(QWebEnginePage::Reload); });
          });

  page_->load(url);
}

// Deleting the view here runs before QMainWindow's own child cleanup, which then no longer finds
// it among the children.
WebWindow::~WebWindow() {
  // The page goes before the profile it belongs to.
  delete view_;
}

void WebWindow::show_configured() {
  // A window configured as invisible is neither shown nor maximized, and nothing is reported.
  if (!config_.visible) return;
  if (config_.maximized) {
    showMaximized();
  } else {
    show();
  }
}

}  // namespace tl::fw::qt
