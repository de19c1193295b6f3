#pragma once
// A windowing system for tests: windows, monitors, a clipboard and an image decoder that the test
// sets up, and a log of what was asked of it. Functions the real desktop allows on the main thread
// only are noted when another thread calls them.
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tl/fw/desktop.hpp"

namespace tl::fw::testing {

class FakeDesktop : public Desktop {
 public:
  struct Window {
    std::string label;
    WindowInfo info;
    // Its web view (of the same label): the place in the window and the size.
    PixelPoint webview_position;
    PixelSize webview_size;
    std::optional<Rgba> background;  // none: the default
  };
  struct FileDialog {
    std::string window;
    FileDialogRequest request;
    std::function<void(std::optional<std::vector<std::string>>)> done;
  };
  struct Message {
    std::string window;
    MessageRequest request;
    std::function<void(std::size_t button)> done;
  };

  // What the desktop shows; set up by the test before the calls.
  std::vector<Window> windows;  // in creation order
  std::vector<MonitorInfo> monitor_list;
  std::size_t primary_monitor = 0;
  PixelPoint cursor;
  Result<std::string> clipboard = error("the clipboard holds no text");
  Result<RgbaImage> clipboard_picture = error("the clipboard holds no image");
  // The decoder's answer for any bytes; a picture of one pixel per byte when unset.
  std::optional<Result<RgbaImage>> decoded;
  // When set, every action (set_*, toggle, devtools, open_url) fails with this text.
  std::optional<std::string> action_error;

  // Dialogs shown and not yet finished; the test calls `done`.
  std::vector<FileDialog> file_dialogs;
  std::vector<Message> messages;
  std::vector<std::string> opened_urls;

  // Every call, in order, as "name(arguments)".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Main-thread functions that were called from another thread.
  std::vector<std::string> off_main_calls() const {
    std::lock_guard lock(mutex_);
    return off_main_;
  }

  Window* find(std::string_view label) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const Window& w) { return w.label == label; });
    return it == windows.end() ? nullptr : &*it;
  }

  std::vector<std::string> window_labels() override {
    note("window_labels()");
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.label);
    return out;
  }
  std::optional<WindowInfo> window_info(std::string_view label) override {
    note("window_info(" + std::string(label) + ")");
    if (auto* w = find(label)) return w->info;
    return std::nullopt;
  }
  Result<void> set_window_title(std::string_view label, std::string_view title) override {
    note("set_window_title(" + std::string(label) + ", " + std::string(title) + ")");
    return act(label, [&](Window& w) { w.info.title = title; });
  }
  Result<void> set_window_background(std::string_view label, std::optional<Rgba> color) override {
    std::string shown = "default";
    if (color)
      shown = std::to_string(color->r) + " " + std::to_string(color->g) + " " +
              std::to_string(color->b) + " " + std::to_string(color->a);
    note("set_window_background(" + std::string(label) + ", " + shown + ")");
    return act(label, [&](Window& w) { w.background = color; });
  }
  Result<void> toggle_maximize(std::string_view label) override {
    note("toggle_maximize(" + std::string(label) + ")");
    return act(label, [](Window& w) { w.info.maximized = !w.info.maximized; });
  }
  std::vector<MonitorInfo> monitors(std::size_t* primary) override {
    note("monitors()");
    if (primary) *primary = primary_monitor;
    return monitor_list;
  }
  PixelPoint cursor_position() override {
    note("cursor_position()");
    return cursor;
  }
  std::optional<std::pair<PixelPoint, PixelSize>> webview_bounds(std::string_view label) override {
    note("webview_bounds(" + std::string(label) + ")");
    if (auto* w = find(label)) return std::pair{w->webview_position, w->webview_size};
    return std::nullopt;
  }
  Result<void> open_devtools(std::string_view label) override {
    note("open_devtools(" + std::string(label) + ")");
    return act(label, [](Window&) {});
  }
  void show_file_dialog(
      std::string_view label, FileDialogRequest request,
      std::function<void(std::optional<std::vector<std::string>>)> done) override {
    note("show_file_dialog(" + std::string(label) + ")");
    file_dialogs.push_back({std::string(label), std::move(request), std::move(done)});
  }
  void show_message(std::string_view label, MessageRequest request,
                    std::function<void(std::size_t button)> done) override {
    note("show_message(" + std::string(label) + ")");
    messages.push_back({std::string(label), std::move(request), std::move(done)});
  }
  Result<void> open_url(std::string_view url) override {
    note("open_url(" + std::string(url) + ")");
    if (action_error) return error(*action_error);
    opened_urls.emplace_back(url);
    return {};
  }
  Result<std::string> clipboard_text() override {
    note("clipboard_text()");
    return clipboard;
  }
  Result<RgbaImage> clipboard_image() override {
    note("clipboard_image()");
    return clipboard_picture;
  }
  // Any thread, as on the real desktop.
  Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes) override {
    note("decode_image(" + std::to_string(bytes.size()) + " bytes)", /*any_thread=*/true);
    if (decoded) return *decoded;
    RgbaImage one_per_byte;
    one_per_byte.width = static_cast<int>(bytes.size());
    one_per_byte.height = 1;
    for (auto b : bytes) one_per_byte.rgba.insert(one_per_byte.rgba.end(), {b, b, b, 255});
    return one_per_byte;
  }

 private:
  void note(std::string call, bool any_thread = false) {
    std::lock_guard lock(mutex_);
    if (!any_thread && std::this_thread::get_id() != main_) off_main_.push_back(call);
    calls_.push_back(std::move(call));
  }
  template <class F>
  Result<void> act(std::string_view label, F change) {
    if (action_error) return error(*action_error);
    auto* w = find(label);
    if (!w) return error("window not found: " + std::string(label));
    change(*w);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> off_main_;
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace tl::fw::testing
