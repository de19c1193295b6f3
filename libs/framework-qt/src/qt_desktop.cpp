/*
 * Carries out the Desktop queries and actions for the windows that the host owns. Every per-window
 * call finds its WebWindow by label in the shared windows_ vector, and returns an error or an
 * empty value when no window matches. Qt reports geometry in logical pixels, and each result is
 * turned into physical pixels by multiplying it with the device pixel ratio of the window or
 * screen concerned. File dialogs and message boxes open without blocking, report once through
 * their done callback and delete themselves on close. Clipboard pictures and decoded bytes both
 * pass through rgba_of to become tightly packed RGBA rows.
 */
#include "qt_desktop.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <cmath>
#include <cstring>

#include "web_window.hpp"

namespace tl::fw::qt {
namespace {

// std::lround rounds halves away from zero, so 101 logical px at ratio 1.25 gives 126.25 and then
// 126, and 3 px at 1.5 gives 4.5 and then 5.
int physical(int logical, double dpr) { return static_cast<int>(std::lround(logical * dpr)); }
PixelPoint physical(QPoint p, double dpr) { return {physical(p.x(), dpr), physical(p.y(), dpr)}; }
PixelSize physical(QSize s, double dpr) {
  return {physical(s.width(), dpr), physical(s.height(), dpr)};
}

// Uses the screen's own ratio, so monitors with different scales each report their own physical
// geometry; the work area is the geometry minus whatever availableGeometry excludes.
MonitorInfo monitor_of(const QScreen* s) {
  const double dpr = s->devicePixelRatio();
  MonitorInfo m;
  m.name = s->name().toStdString();
  m.position = physical(s->geometry().topLeft(), dpr);
  m.size = physical(s->geometry().size(), dpr);
  m.work_position = physical(s->availableGeometry().topLeft(), dpr);
  m.work_size = physical(s->availableGeometry().size(), dpr);
  m.scale_factor = dpr;
  return m;
}

// Builds the QString from the view's pointer and length and does not rely on a terminating NUL, so
// a string_view cut from a larger string converts only its own bytes.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A window manager without a hint set shows every button.
bool has_button(Qt::WindowFlags flags, Qt::WindowType hint) {
  // With CustomizeWindowHint unset the answer is true whatever the hint is; with it set, only
  // windows whose flags carry that hint report the button.
  return !(flags & Qt::CustomizeWindowHint) || (flags & hint);
}

RgbaImage rgba_of(const QImage& source) {
  // Converting first means every source format ends up as 4 bytes per pixel in R, G, B, A order.
  QImage img = source.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out;
  out.width = img.width();
  out.height = img.height();
  const auto row = static_cast<std::size_t>(img.width()) * 4;
  out.rgba.resize(row * static_cast<std::size_t>(img.height()));
  // Copies one scanline at a time, width*4 bytes each, so the output has no row padding: a 3x2
  // image gives 12-byte rows and 24 bytes in all.
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(out.rgba.data() + row * static_cast<std::size_t>(y), img.constScanLine(y), row);
  return out;
}

}  // namespace

// Linear search that returns the first window whose label matches, or nullptr; the callers below
// turn nullptr into an error or an empty result.
WebWindow* QtDesktop::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<std::string> QtDesktop::window_labels() {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label());
  return out;
}

std::optional<WindowInfo> QtDesktop::window_info(std::string_view label) {
  WebWindow* w = window(label);
  if (!w) return std::nullopt;
  const double dpr = w->devicePixelRatioF();
  WindowInfo i;
  i.title = w->windowTitle().toStdString();
  i.scale_factor = dpr;
  // The inner position is the client area's origin mapped to global coordinates, and the outer
  // values come from the frame, so the two can differ by the size of the decorations.
  i.inner_position = physical(w->mapToGlobal(QPoint(0, 0)), dpr);
  i.inner_size = physical(w->size(), dpr);
  i.outer_position = physical(w->frameGeometry().topLeft(), dpr);
  i.outer_size = physical(w->frameGeometry().size(), dpr);
  const auto flags = w->windowFlags();
  i.maximized = w->isMaximized();
  i.minimized = w->isMinimized();
  i.fullscreen = w->isFullScreen();
  i.focused = w->isActiveWindow();
  i.decorated = !(flags & Qt::FramelessWindowHint);
  // A window counts as resizable unless its minimum and maximum sizes are equal, and maximizable
  // additionally requires that.
  i.resizable = w->minimumSize() != w->maximumSize();
  i.visible = w->isVisible();
  i.enabled = w->isEnabled();
  i.maximizable = i.resizable && has_button(flags, Qt::WindowMaximizeButtonHint);
  i.minimizable = has_button(flags, Qt::WindowMinimizeButtonHint);
  i.closable = has_button(flags, Qt::WindowCloseButtonHint);
  i.always_on_top = flags & Qt::WindowStaysOnTopHint;
  // Qt 6.4 has no colour-scheme query: a dark window background means a dark theme.
  i.dark_theme = w->palette().color(QPalette::Window).lightness() < 128;
  // Prefers the screen of the native window handle and falls back to the widget's screen; when
  // neither is known, monitor is left unset.
  QScreen* screen = w->windowHandle() ? w->windowHandle()->screen() : w->screen();
  if (screen) i.monitor = monitor_of(screen);
  return i;
}

Result<void> QtDesktop::set_window_title(std::string_view label, std::string_view title) {
  WebWindow* w = window(label);
  if (!w) return error("window not found: " + std::string(label));
  w->setWindowTitle(qstr(title));
  return {};
}

Result<void> QtDesktop::set_window_background(std::string_view label, std::optional<Rgba> color) {
  WebWindow* w = window(label);
  if (!w) return error("window not found: " + std::string(label));
  // With no colour, the page goes back to white and the palette to the application's palette for
  // this widget, which drops any earlier custom Window colour.
  QColor c = color ? QColor(color->r, color->g, color->b, color->a) : QColor(Qt::white);
  w->page()->setBackgroundColor(c);
  QPalette p = w->palette();
  if (color) {
    p.setColor(QPalette::Window, c);
  } else {
    p = QApplication::palette(w);
  }
  w->setPalette(p);
  return {};
}

Result<void> QtDesktop::toggle_maximize(std::string_view label) {
  WebWindow* w = window(label);
  if (!w) return error("window not found: " + std::string(label));
  if (w->isMaximized()) {
    w->showNormal();
  } else {
    w->showMaximized();
  }
  return {};
}

// primary must point to writable storage. It stays 0 when the list is empty or when no listed
// screen is the primary one.
std::vector<MonitorInfo> QtDesktop::monitors(std::size_t* primary) {
  std::vector<MonitorInfo> out;
  const QScreen* first = QGuiApplication::primaryScreen();
  *primary = 0;
  for (const QScreen* s : QGuiApplication::screens()) {
    if (s == first) *primary = out.size();
    out.push_back(monitor_of(s));
  }
  return out;
}

PixelPoint QtDesktop::cursor_position() {
  QPoint p = QCursor::pos();
  QScreen* s = QGuiApplication::screenAt(p);
  // Scales by the ratio of the screen under the cursor, or by 1.0 when the point lies on no
  // screen.
  return physical(p, s ? s->devicePixelRatio() : 1.0);
}

std::optional<std::pair<PixelPoint, PixelSize>> QtDesktop::webview_bounds(std::string_view label) {
  WebWindow* w = window(label);
  // The web view is the central widget; its origin is mapped into the window's coordinates, so the
  // result is relative to the window's client area and not to the screen.
  if (!w || !w->centralWidget()) return std::nullopt;
  const double dpr = w->devicePixelRatioF();
  QWidget* view = w->centralWidget();
  return std::pair{physical(view->mapTo(w, QPoint(0, 0)), dpr), physical(view->size(), dpr)};
}

Result<void> QtDesktop::open_devtools(std::string_view label) {
  WebWindow* w = window(label);
  if (!w) return error("webview not found: " + std::string(label));
  // QPointer entries become null when the tools window closes and deletes itself through
  // WA_DeleteOnClose, so the next call opens a fresh one.
  auto& tools = devtools_[std::string(label)];
  if (tools) {  // open: the toggle closes them
    tools->close();
    return {};
  }
  tools = new QWebEngineView();
  tools->setAttribute(Qt::WA_DeleteOnClose);
  tools->setWindowTitle(w->windowTitle() + " – developer tools");
  // Ties the inspected page to the new view's page; the view owns no parent and lives until it is
  // closed.
  w->page()->setDevToolsPage(tools->page());
  tools->resize(1000, 700);
  tools->show();
  return {};
}

void QtDesktop::show_file_dialog(
    std::string_view label, FileDialogRequest request,
    std::function<void(std::optional<std::vector<std::string>>)> done) {
  WebWindow* w = window(label);
  // w may be null for an unknown label; the dialog then has no parent and is made application
  // modal below.
  auto* dialog = new QFileDialog(w, qstr(request.title));
  // Qt's own dialog: the same on every desktop, and one that a test can drive.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(w ? Qt::WindowModal : Qt::ApplicationModal);
  using Kind = FileDialogRequest::Kind;
  switch (request.kind) {
    case Kind::Save:
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setFileMode(QFileDialog::AnyFile);
      break;
    case Kind::OpenFiles:
      dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
      break;
    case Kind::OpenFolders:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  QStringList filters;
  for (const auto& f : request.filters) {
    QStringList patterns;
    // A filter named "Images" with extensions png and jpg becomes "Images (*.png *.jpg)".
    for (const auto& e : f.extensions) patterns << "*." + qstr(e);
    filters << qstr(f.name) + " (" + patterns.join(' ') + ")";
  }
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  QString start = qstr(request.default_path);
  QFileInfo info(start);
  // An empty or relative default path starts in the Documents folder, or in home if that folder
  // does not exist, and a relative name is preselected as the file to save or open.
  if (start.isEmpty() || !info.isAbsolute()) {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(QDir(docs).exists() ? docs : QDir::homePath());
    if (!start.isEmpty()) dialog->selectFile(start);
  } else if (info.isDir()) {
    dialog->setDirectory(start);
  } else {
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.fileName());
  }
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, done = std::move(done)](int result) {
                     if (result != QDialog::Accepted) return done(std::nullopt);
                     std::vector<std::string> picked;
                     for (const QString& f : dialog->selectedFiles())
                       picked.push_back(QDir::toNativeSeparators(f).toStdString());
                     done(std::move(picked));
                   });
  dialog->open();
}

void QtDesktop::show_message(std::string_view label, MessageRequest request,
                             std::function<void(std::size_t)> done) {
  WebWindow* w = window(label);
  auto* box = new QMessageBox(w);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(w ? Qt::WindowModal : Qt::ApplicationModal);
  box->setWindowTitle(qstr(request.title));
  box->setText(qstr(request.message));
  switch (request.kind) {
    case MessageRequest::Kind::Info:
      box->setIcon(QMessageBox::Information);
      break;
    case MessageRequest::Kind::Warning:
      box->setIcon(QMessageBox::Warning);
      break;
    case MessageRequest::Kind::Error:
      box->setIcon(QMessageBox::Critical);
      break;
  }
  std::vector<QAbstractButton*> buttons;
  for (const auto& label_text : request.buttons)
    buttons.push_back(box->addButton(qstr(label_text), QMessageBox::ActionRole));
  if (!buttons.empty()) {
    // The first button answers Enter and the last one answers Escape.
    box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box->setEscapeButton(buttons.back());
  }
  QObject::connect(box, &QDialog::finished, box, [box, buttons, done = std::move(done)](int) {
    // When no listed button was clicked, the last index is reported: for
    // {"Save","Discard","Cancel"}, closing the box yields 2. With no buttons the result is 0.
    std::size_t index = buttons.empty() ? 0 : buttons.size() - 1;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (box->clickedButton() == buttons[i]) index = i;
    done(index);
  });
  box->open();
}

Result<void> QtDesktop::open_url(std::string_view url) {
  // StrictMode rejects malformed input instead of repairing it, so a bad address fails here rather
  // than being opened in altered form.
  QUrl u(qstr(url), QUrl::StrictMode);
  if (!u.isValid()) return error("open: not a valid address: " + std::string(url));
  if (!QDesktopServices::openUrl(u))
    return error("open: the desktop found no program for " + std::string(url));
  return {};
}

Result<std::string> QtDesktop::clipboard_text() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return error("read clipboard: the clipboard holds no text");
  return data->text().toStdString();
}

Result<RgbaImage> QtDesktop::clipboard_image() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasImage()) return error("read clipboard: the clipboard holds no image");
  // hasImage can be true while the conversion still gives a null image, so both checks report the
  // same error.
  QImage img = qvariant_cast<QImage>(data->imageData());
  if (img.isNull()) return error("read clipboard: the clipboard holds no image");
  return rgba_of(img);
}

Result<RgbaImage> QtDesktop::decode_image(const std::vector<std::uint8_t>& bytes) {
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  static constexpr unsigned char kJpeg[] = {0xff, 0xd8, 0xff};
  const char* format = nullptr;
  // Only the leading bytes are compared with the two signatures, and a match picks the format that
  // is passed to loadFromData; any other input is refused before decoding.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0) format = "PNG";
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), kJpeg, 3) == 0) format = "JPEG";
  if (!format) return error("decode image: not a PNG or JPEG picture");
  QImage img;
  if (!img.loadFromData(bytes.data(), static_cast<int>(bytes.size()), format))
    return error(std::string("decode image: damaged ") + format + " picture");
  return rgba_of(img);
}

}  // namespace tl::fw::qt
