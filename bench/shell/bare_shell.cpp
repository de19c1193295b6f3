// Baseline for the shell's benchmarks: the least a Qt WebEngine program does to show the same page
// from a custom scheme and answer a QWebChannel call. No framework, no dispatcher, no compression.
//
//   tl_bare_shell <dist-folder>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

class FolderScheme : public QWebEngineUrlSchemeHandler {
 public:
  explicit FolderScheme(QString root) : root_(std::move(root)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QString path = job->requestUrl().path();
    if (path == "/" || path.isEmpty()) path = "/index.html";
    QFile f(root_ + path);
    if (!f.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buf = new QBuffer(job);
    buf->setData(f.readAll());
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), buf);
  }

 private:
  QString root_;
};

class Echo : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void ping(double id, const QString& text) { Q_EMIT pong(id, text); }
 Q_SIGNALS:
  void pong(double id, const QString& text);
};

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme("tlapp");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication app(argc, argv);
  if (argc < 2) return 2;

  auto* profile = new QWebEngineProfile();  // off the record: nothing to load from disk
  FolderScheme handler(QDir(argv[1]).absolutePath());
  profile->installUrlSchemeHandler("tlapp", &handler);

  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  view.setPage(page);

  QFile js(":/qtwebchannel/qwebchannel.js");
  js.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setSourceCode(QString::fromUtf8(js.readAll()) + R"(
    (function () {
      var ready = new Promise(function (resolve) {
        new QWebChannel(qt.webChannelTransport, function (ch) { resolve(ch.objects.echo); });
      });
      var next = 1, waiting = new Map();
      ready.then(function (echo) {
        echo.pong.connect(function (id, text) { var r = waiting.get(id); waiting.delete(id); r(JSON.parse(text)); });
      });
      window.__bareEcho = function (value) {
        return ready.then(function (echo) {
          return new Promise(function (resolve) {
            var id = next++;
            waiting.set(id, resolve);
            echo.ping(id, JSON.stringify(value));
          });
        });
      };
    })();)");
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  page->scripts().insert(script);
  QWebChannel channel;
  Echo echo;
  channel.registerObject("echo", &echo);
  page->setWebChannel(&channel, QWebEngineScript::MainWorld);

  // Loaded before the show, as the shell does: the web view's render surface appears with the
  // load, and appearing in a window already shown makes Qt create that window anew, which loses
  // the maximized state the window manager gave it.
  page->load(QUrl("tlapp://localhost/index.html"));
  view.resize(1280, 800);
  view.showMaximized();
  int code = app.exec();
  delete page;
  delete profile;
  return code;
}

#include "bare_shell.moc"
