#pragma once
// The framework's Host on Qt: owns the Qt application, the web profile, the windows and the menu.
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app_scheme.hpp"
#include "qt_desktop.hpp"
#include "qt_menu_bar.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/byte_socket.hpp"
#include "tl/fw/host.hpp"

class QApplication;
class QWebEngineProfile;

namespace tl::fw::qt {

class WebWindow;

class QtHost : public QObject, public Host {
  Q_OBJECT
 public:
  QtHost(int& argc, char** argv);
  ~QtHost() override;

  Result<int> run(Builder::Built built);

  Result<void> post_to_main(std::function<void()> fn) override;
  void deliver_event(std::string_view webview_label, const EventDelivery& delivery) override;
  Result<void> set_menu(const Menu& menu) override;
  void set_menu_item_checked(std::string_view id, bool checked) override;
  void set_menu_item_shortcut_text(std::string_view id, std::string_view text) override;
  std::optional<ScreenInfo> screen_of(std::string_view window_label) override;
  void bring_to_front(std::string_view window_label) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  Desktop* desktop() override { return &desktop_; }

 private:
  Result<void> create_windows();
  WebWindow* window(std::string_view label) const;
  bool is_own_content(const QUrl& url) const;

  std::unique_ptr<QApplication> qapp_;
  std::thread font_warmup_;  // joined before the first window shows
  std::thread::id main_thread_;
  std::atomic<bool> accepting_{true};
  std::shared_ptr<App> app_;
  QWebEngineProfile* profile_ = nullptr;
  std::shared_ptr<RawAnswerStore> raw_answers_ = std::make_shared<RawAnswerStore>();
  std::unique_ptr<AppSchemeHandler> scheme_;
  // Large bytes to and from the pages; null when it could not listen (the channel carries them).
  std::shared_ptr<ByteSocket> byte_socket_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  QtDesktop desktop_{windows_};
  std::unique_ptr<QtMenuBar> menu_bar_;
  std::optional<Menu> menu_;         // as last rendered
  bool menu_items_changed_ = false;  // an item's check or shortcut text changed since
  QUrl dev_origin_;
};

}  // namespace tl::fw::qt
