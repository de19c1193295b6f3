#pragma once
// What the framework's desktop plugins (dialogs, clipboard, window and web-view queries, opening
// addresses, image decoding) need of the windowing system. The Qt host implements it; a host
// without windows has none (Host::desktop() answers null). Each function says which thread may
// call it. Sizes and positions are physical pixels.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::fw {

struct PixelPoint {
  int x = 0, y = 0;
};
struct PixelSize {
  int width = 0, height = 0;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct MonitorInfo {
  std::string name;
  PixelPoint position;
  PixelSize size;
  PixelPoint work_position;
  PixelSize work_size;
  double scale_factor = 1.0;
};

struct WindowInfo {
  std::string title;
  double scale_factor = 1.0;
  PixelPoint inner_position, outer_position;
  PixelSize inner_size, outer_size;
  bool maximized = false, minimized = false, fullscreen = false, focused = false, decorated = true,
       resizable = true, visible = true, enabled = true, maximizable = true, minimizable = true,
       closable = true, always_on_top = false;
  bool dark_theme = false;
  std::optional<MonitorInfo> monitor;  // the monitor showing the window
};

// Decoded pixels: width * height * 4 bytes, rows top to bottom, R G B A.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

struct FileDialogRequest {
  enum class Kind { OpenFiles, OpenFolders, Save };
  Kind kind = Kind::OpenFiles;
  bool multiple = false;
  std::string title;
  std::string default_path;  // a file name, a folder, or a full path; may be empty
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
  };
  std::vector<Filter> filters;
};

struct MessageRequest {
  enum class Kind { Info, Warning, Error };
  Kind kind = Kind::Info;
  std::string title, message;
  std::vector<std::string> buttons;  // labels, first is the default; the last one answers Escape
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Main thread. Labels of the open windows, in creation order.
  virtual std::vector<std::string> window_labels() = 0;
  // Main thread. None when no window has this label.
  virtual std::optional<WindowInfo> window_info(std::string_view label) = 0;
  virtual Result<void> set_window_title(std::string_view label, std::string_view title) = 0;
  // None puts the default background back.
  virtual Result<void> set_window_background(std::string_view label, std::optional<Rgba> color) = 0;
  virtual Result<void> toggle_maximize(std::string_view label) = 0;
  // Main thread. Every monitor; `primary` is the index of the primary one.
  virtual std::vector<MonitorInfo> monitors(std::size_t* primary) = 0;
  virtual PixelPoint cursor_position() = 0;

  // Main thread. The web view of window `label`: its position in the window and its size.
  virtual std::optional<std::pair<PixelPoint, PixelSize>> webview_bounds(
      std::string_view label) = 0;
  virtual Result<void> open_devtools(std::string_view label) = 0;

  // Main thread. Shows a dialog modal to window `label` and returns at once; `done` runs later on
  // the main thread with the picked paths (none when cancelled) or the pressed button's index.
  virtual void show_file_dialog(
      std::string_view label, FileDialogRequest request,
      std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void show_message(std::string_view label, MessageRequest request,
                            std::function<void(std::size_t button)> done) = 0;

  // Main thread. Hands an address to the desktop's default handler.
  virtual Result<void> open_url(std::string_view url) = 0;

  // Main thread. The clipboard's text, or an error when it holds none.
  virtual Result<std::string> clipboard_text() = 0;
  // Main thread. The clipboard's picture, or an error when it holds none.
  virtual Result<RgbaImage> clipboard_image() = 0;

  // Any thread. Decodes PNG or JPEG bytes.
  virtual Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes) = 0;
};

}  // namespace tl::fw
