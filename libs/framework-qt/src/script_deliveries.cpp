/*
 * Holds stylesheet replies back until the scripts that were started earlier have been read
 * completely. Each script reply gets a ScriptBody that reports its id once when its last byte is
 * read or when it is destroyed. report_done then queues hold_.script_done onto this object's
 * thread, and send replies to whatever that releases on a later turn of the event loop. A
 * single-shot timer releases everything still held after kLongestHold.
 */
#include "script_deliveries.hpp"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include <atomic>
#include <utility>

namespace tl::fw::qt {
namespace {

// A script's body; the web engine reads it on a thread of its own.
class ScriptBody : public QBuffer {
 public:
  ScriptBody(QByteArray bytes, std::shared_ptr<ScriptDeliveries> deliveries, std::uint64_t id,
             QObject* parent)
      : QBuffer(parent), deliveries_(std::move(deliveries)), id_(id) {
    setData(std::move(bytes));
    open(QIODevice::ReadOnly);
  }
  ~ScriptBody() override { report(); }

 protected:
  // Reports once this read reaches the end. With size 100 and pos 60, a read of 40 reaches 100 and
  // reports. A negative n counts as 0, and an empty body reports on its first read.
  qint64 readData(char* data, qint64 max) override {
    const qint64 at = pos();
    const qint64 n = QBuffer::readData(data, max);
    if (at + std::max<qint64>(n, 0) >= size()) report();
    return n;
  }

 private:
  void report() {
    // The exchange makes the report happen once, even though both the engine's reader thread and
    // the destructor can call it.
    if (reported_.exchange(true)) return;
    deliveries_->report_done(id_);
  }

  std::shared_ptr<ScriptDeliveries> deliveries_;
  std::uint64_t id_;
  std::atomic<bool> reported_{false};
};

}  // namespace

ScriptDeliveries::ScriptDeliveries() {
  limit_.setSingleShot(true);
  // Each expiry releases every held answer, whether or not its scripts finished.
  connect(&limit_, &QTimer::timeout, this, [this] { send(hold_.release_all()); });
}

void ScriptDeliveries::reply_script(const std::shared_ptr<ScriptDeliveries>& self,
                                    QWebEngineUrlRequestJob* job, const QByteArray& mime,
                                    QByteArray body) {
  // Static with a shared self, so each ScriptBody keeps this object alive until it has reported;
  // the body is parented to the job and is destroyed with it.
  const std::uint64_t id = self->hold_.script_started();
  job->reply(mime, new ScriptBody(std::move(body), self, id, job));
}

void ScriptDeliveries::reply_stylesheet(QWebEngineUrlRequestJob* job, const QByteArray& mime,
                                        QByteArray body) {
  QPointer<QWebEngineUrlRequestJob> kept(job);
  const bool sent = hold_.answer_after_scripts([kept, mime, body = std::move(body)] {
    if (!kept) return;  // the page stopped asking meanwhile
    auto* buffer = new QBuffer(kept);
    buffer->setData(body);
    kept->reply(mime, buffer);
  });
  // The timer only starts when an answer is actually held, and a timer already running is not
  // restarted, so the limit counts from the first held stylesheet.
  if (!sent && !limit_.isActive()) limit_.start(kLongestHold);
}

void ScriptDeliveries::report_done(std::uint64_t id) {
  // Queued onto this object's thread: the engine's completion of the script, posted as its last
  // read returned, is then handled before the stylesheet goes out.
  QMetaObject::invokeMethod(
      this, [this, id] { send(hold_.script_done(id)); }, Qt::QueuedConnection);
}

void ScriptDeliveries::send(std::vector<StylesheetHold::Answer> answers) {
  // The timer stops once nothing is held any more.
  if (!hold_.holding()) limit_.stop();
  if (answers.empty()) return;
  // Replies on a later turn of the event loop rather than from inside the caller.
  QTimer::singleShot(0, this, [answers = std::move(answers)] {
    for (const auto& answer : answers) answer();
  });
}

}  // namespace tl::fw::qt
