#pragma once
// One application window: a main window whose central widget is the web view, with the page's
// bridge published on its web channel.
#include <QMainWindow>

#include <functional>
#include <memory>

#include "tl/fw/app.hpp"
#include "tl/fw/byte_socket.hpp"
#include "tl/fw/raw_answers.hpp"

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tl::fw::qt {

class Bridge;

class WebWindow : public QMainWindow {
  Q_OBJECT
 public:
  WebWindow(const WindowConfig& config, const QUrl& url, QWebEngineProfile* profile,
            const QString& bridge_script, std::shared_ptr<App> app,
            std::shared_ptr<RawAnswerStore> raw_answers, std::shared_ptr<ByteSocket> byte_socket,
            std::function<bool(const QUrl&)> is_own);
  ~WebWindow() override;

  const std::string& label() const { return label_; }
  Bridge* bridge() const { return bridge_; }
  QWebEnginePage* page() const { return page_; }
  // Shows the window as configured (maximized or at its size).
  void show_configured();

 private:
  std::string label_;
  WindowConfig config_;
  QWebEngineView* view_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
};

}  // namespace tl::fw::qt
