#include "qt_host.hpp"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>

#include <iostream>

#include "bridge.hpp"
#include "tl/fw/protocol.hpp"
#include "tl/fw/qt/shell.hpp"
#include "tl/fw/startup_trace.hpp"
#include "web_window.hpp"

namespace tl::fw::qt {
namespace {

QString read_resource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The icon of windows without one of their own: 32 x 32 RGBA, drawn rather than stored.
QIcon window_icon() {
  QImage img(32, 32, QImage::Format_RGBA8888);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x2b, 0x4c, 0x7e));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 30, 30, 7, 7);
  p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), 2.5));
  for (int i = 0; i < 4; ++i) p.drawLine(8 + i * 5, 8, 11 + i * 5, 24);
  p.end();
  return QIcon(QPixmap::fromImage(img));
}

}  // namespace

QtHost::QtHost(int& argc, char** argv) : main_thread_(std::this_thread::get_id()) {
  AppSchemeHandler::register_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qapp_ = std::make_unique<QApplication>(argc, argv);
  // The first use of a font reads the system's font configuration and lists its fonts, tens of ms
  // that the menu bar would otherwise spend on the main thread just before the window shows. Done
  // meanwhile on a thread of its own (the font database is thread-safe) while the main thread
  // starts the web engine.
  font_warmup_ = std::thread([] {
    (void)QFontDatabase::families();
    (void)QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    trace_startup("fonts ready");
  });
  QObject::connect(qapp_.get(), &QCoreApplication::aboutToQuit, [this] { accepting_ = false; });
}

QtHost::~QtHost() {
  if (font_warmup_.joinable()) font_warmup_.join();
  accepting_ = false;
  if (byte_socket_) byte_socket_->stop();
  // Pages go before their profile, the profile before the application.
  windows_.clear();
  delete profile_;
  profile_ = nullptr;
}

bool QtHost::is_own_content(const QUrl& url) const {
  if (url.scheme() == kAppScheme && url.host() == kAppHost) return true;
  return dev_origin_.isValid() && url.scheme() == dev_origin_.scheme() &&
         url.host() == dev_origin_.host() && url.port() == dev_origin_.port();
}

Result<void> QtHost::post_to_main(std::function<void()> fn) {
  if (!accepting_) return error("the event loop no longer takes events");
  if (!QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection))
    return error("could not post to the event loop");
  return {};
}

WebWindow* QtHost::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

void QtHost::deliver_event(std::string_view webview_label, const EventDelivery& delivery) {
  if (auto* w = window(webview_label)) w->bridge()->deliver_event(delivery);
}

Result<void> QtHost::set_menu(const Menu& menu) {
  // The page asks for the menu it starts with once more as soon as it has loaded. Building the bar
  // anew would lay out and repaint the window just then, for a menu that looks the same.
  if (menu_ && !menu_items_changed_ && *menu_ == menu) return {};
  menu_ = menu;
  menu_items_changed_ = false;
  for (const auto& w : windows_) menu_bar_->render(w->menuBar(), *menu_);
  return {};
}

void QtHost::set_menu_item_checked(std::string_view id, bool checked) {
  menu_items_changed_ = true;
  menu_bar_->set_checked(id, checked);
}

void QtHost::set_menu_item_shortcut_text(std::string_view id, std::string_view text) {
  menu_items_changed_ = true;
  menu_bar_->set_shortcut_text(id, text);
}

std::optional<ScreenInfo> QtHost::screen_of(std::string_view window_label) {
  WebWindow* w = window(window_label);
  if (!w) return std::nullopt;
  ScreenInfo info;
  QScreen* screen = w->windowHandle() ? w->windowHandle()->screen() : w->screen();
  info.scale_factor = w->devicePixelRatioF();
  if (screen) {
    info.has_monitor = true;
    info.monitor_width_px =
        static_cast<int>(std::lround(screen->geometry().width() * screen->devicePixelRatio()));
  }
  return info;
}

void QtHost::bring_to_front(std::string_view window_label) {
  WebWindow* w = window(window_label);
  if (!w) return;
  // Restoring from minimized keeps the maximized state the window had before.
  w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  w->show();
  w->raise();
  w->activateWindow();
}

Result<void> QtHost::create_windows() {
  const Context& ctx = app_->context();
  // The page's end of the bridge is built with the app's own files; Qt's web channel client goes
  // ahead of it in the same script.
  auto bridge = ctx.assets.find(protocol::kBridgeScript);
  std::optional<std::string> bridge_text = bridge ? decompress(*bridge) : std::nullopt;
  if (!bridge_text) {
    return error("the app's files hold no page bridge (" + std::string(protocol::kBridgeScript) +
                 ")");
  }
  const QString bridge_script =
      read_resource(":/qtwebchannel/qwebchannel.js") + "\n" +
      QString::fromUtf8(bridge_text->data(), static_cast<qsizetype>(bridge_text->size()));
  profile_ = new QWebEngineProfile(QString::fromStdString(ctx.identifier));
  if (auto dir = app_->paths().app_local_data_dir())
    profile_->setPersistentStoragePath(QString::fromStdString((*dir / "webview").string()));
  if (auto dir = app_->paths().app_cache_dir())
    profile_->setCachePath(QString::fromStdString((*dir / "webview").string()));
  scheme_ = std::make_unique<AppSchemeHandler>(
      ctx.assets, raw_answers_, [this](const QUrl& url) { return is_own_content(url); }, nullptr);
  if (auto socket = ByteSocket::start(app_->runtime().io())) {
    byte_socket_ = std::move(socket).value();
  } else {
    std::cerr << "tessaloume: " << socket.error() << "; byte arguments go over the page channel\n";
  }
  // Unfetched raw answers and untaken bytes leave memory soon even when nothing else happens.
  auto* sweep = new QTimer(this);
  connect(sweep, &QTimer::timeout, this, [answers = raw_answers_, socket = byte_socket_] {
    answers->drop_expired();
    if (socket) socket->drop_expired();
  });
  sweep->start(std::chrono::seconds(5));
  profile_->installUrlSchemeHandler(kAppScheme, scheme_.get());
  trace_startup("profile created");
  if (ctx.dev_url) dev_origin_ = QUrl(QString::fromStdString(*ctx.dev_url));

  auto is_own = [this](const QUrl& url) { return is_own_content(url); };
  for (const auto& config : ctx.windows) {
    QUrl url;
    if (ctx.dev_url) {
      url = QUrl(QString::fromStdString(*ctx.dev_url));
    } else {
      url.setScheme(kAppScheme);
      url.setHost(kAppHost);
      url.setPath("/" + QString::fromStdString(config.url));
    }
    auto w = std::make_unique<WebWindow>(config, url, profile_, bridge_script, app_, raw_answers_,
                                         byte_socket_, is_own);
    trace_startup("window constructed");
    windows_.push_back(std::move(w));
  }
  // The load comes before the show: the web view's render surface appears with it, and appearing
  // in a window already shown makes Qt create the window anew, losing its maximized state. The
  // menus come before the show too: a menu bar that fills after it grows, and the web view below
  // is laid out (its render target made) once more, tens of ms of the main thread just when the
  // page is due to load.
  for (const auto& w : windows_) w->load();
  if (font_warmup_.joinable()) font_warmup_.join();
  if (menu_) {
    for (const auto& w : windows_) menu_bar_->render(w->menuBar(), *menu_);
  }
  trace_startup("menu rendered");
  for (const auto& w : windows_) w->show_configured();
  return {};
}

Result<int> QtHost::run(Builder::Built built) {
  app_ = built.app;
  app_->attach_host(this);
  menu_bar_ =
      std::make_unique<QtMenuBar>([this](const std::string& id) { app_->menu_clicked(id); });
  qapp_->setApplicationName(QString::fromStdString(app_->context().product_name));
  qapp_->setApplicationVersion(QString::fromStdString(app_->context().package.version));
  qapp_->setWindowIcon(window_icon());
  if (built.menu) (void)set_menu(*built.menu);
  if (auto r = create_windows(); !r) return std::move(r).take_error();
  if (built.setup) {
    if (auto r = built.setup(*app_); !r) return error("set-up step failed: " + r.error());
  }
  trace_startup("set-up done");
  if (startup_trace_on()) QTimer::singleShot(0, [] { trace_startup("event loop running"); });
  int code = qapp_->exec();
  accepting_ = false;
  return code;
}

Shell::Shell(int& argc, char** argv) : host_(std::make_unique<QtHost>(argc, argv)) {}
Shell::~Shell() = default;
Result<int> Shell::run(Builder::Built built) { return host_->run(std::move(built)); }

}  // namespace tl::fw::qt
