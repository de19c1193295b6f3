#pragma once
// The Desktop seam on Qt: window and monitor queries, the Qt (non-native) file dialog and message
// boxes shown with open() so the event loop keeps running, the clipboard, opening addresses and
// image decoding. Main thread except where desktop.hpp says otherwise.
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tl/fw/desktop.hpp"

class QWebEngineView;

namespace tl::fw::qt {

class WebWindow;

class QtDesktop final : public Desktop {
 public:
  explicit QtDesktop(const std::vector<std::unique_ptr<WebWindow>>& windows) : windows_(windows) {}

  std::vector<std::string> window_labels() override;
  std::optional<WindowInfo> window_info(std::string_view label) override;
  Result<void> set_window_title(std::string_view label, std::string_view title) override;
  Result<void> set_window_background(std::string_view label, std::optional<Rgba> color) override;
  Result<void> toggle_maximize(std::string_view label) override;
  std::vector<MonitorInfo> monitors(std::size_t* primary) override;
  PixelPoint cursor_position() override;
  std::optional<std::pair<PixelPoint, PixelSize>> webview_bounds(std::string_view label) override;
  Result<void> open_devtools(std::string_view label) override;
  void show_file_dialog(std::string_view label, FileDialogRequest request,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void show_message(std::string_view label, MessageRequest request,
                    std::function<void(std::size_t)> done) override;
  Result<void> open_url(std::string_view url) override;
  Result<std::string> clipboard_text() override;
  Result<RgbaImage> clipboard_image() override;
  Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes) override;

 private:
  WebWindow* window(std::string_view label) const;

  const std::vector<std::unique_ptr<WebWindow>>& windows_;
  std::map<std::string, QPointer<QWebEngineView>, std::less<>> devtools_;
};

}  // namespace tl::fw::qt
