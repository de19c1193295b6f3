#pragma once
// The scheme's side of the stylesheet hold: script bodies that report when their last byte has
// been read, and the stylesheet answers kept until then (at most kLongestHold).
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

#include "tl/fw/stylesheet_hold.hpp"

class QWebEngineUrlRequestJob;

namespace tl::fw::qt {

// Lives on the window's thread; shared with the bodies, so that it outlives every report.
class ScriptDeliveries : public QObject {
 public:
  // A script slower than this is not the start's race any more: the styles go regardless.
  static constexpr std::chrono::milliseconds kLongestHold{200};

  ScriptDeliveries();
  // Answers `job` with `body`, reporting here once the body's last byte has been read.
  static void reply_script(const std::shared_ptr<ScriptDeliveries>& self,
                           QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray body);
  // Answers `job` with `body` once the scripts asked for before it have arrived.
  void reply_stylesheet(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray body);

  // Any thread: the script's body was read to its end, or its request went away.
  void report_done(std::uint64_t id);

 private:
  void send(std::vector<StylesheetHold::Answer> answers);

  StylesheetHold hold_;
  QTimer limit_;
};

}  // namespace tl::fw::qt
