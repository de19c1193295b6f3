#pragma once
// What the platform-neutral framework needs from the windowing host (the Qt shell, or a fake in
// tests). Each function says which thread may call it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/desktop.hpp"
#include "tl/fw/menu.hpp"
#include "tl/fw/result.hpp"
#include "tl/fw/screen_device.hpp"

namespace tl::fw {

struct ScreenInfo {
  double scale_factor = 1.0;
  bool has_monitor = false;
  int monitor_width_px = 0;  // physical pixels of the monitor showing the window
};

// One event for one page listener.
struct EventDelivery {
  std::uint64_t document_id = 0;  // the listener's document: no other document hears the event
  std::uint64_t listener_id = 0;
  std::string_view event;
  // The payload's JSON text. With `text` it holds the placeholder {"$tlText":0}, which the page
  // replaces by `text` (UTF-8), handed over raw rather than inside the channel's message.
  std::string_view payload_json;
  std::shared_ptr<const std::vector<std::uint8_t>> text;
};

class Host {
 public:
  virtual ~Host() = default;
  // Runs `fn` on the main thread. Any thread. Fails once the event loop no longer takes work.
  virtual Result<void> post_to_main(std::function<void()> fn) = 0;
  // Delivers one event to the page of the web view `webview_label`, if the listener's document is
  // still the one shown there. Main thread.
  virtual void deliver_event(std::string_view webview_label, const EventDelivery& delivery) = 0;
  // Replaces the application menu of every window. Main thread.
  virtual Result<void> set_menu(const Menu& menu) = 0;
  // Updates one item of the current menu by id. Main thread.
  virtual void set_menu_item_checked(std::string_view id, bool checked) = 0;
  virtual void set_menu_item_shortcut_text(std::string_view id, std::string_view text) = 0;
  // The scale factor and monitor of a window. Main thread.
  virtual std::optional<ScreenInfo> screen_of(std::string_view window_label) = 0;
  // Shows the window in front: restored when minimized, raised and activated. Main thread.
  virtual void bring_to_front(std::string_view window_label) {}
  // The width in millimetres that the system reports for the whole screen (on a system with
  // several displays, for all of them together, not for the window's monitor); zero or less when
  // it does not know. Fails with "Failed to get device context" when there is no screen to ask.
  // Any thread. A fake host stands in for the system here.
  virtual Result<int> whole_screen_width_mm() { return system_screen_width_mm(); }
  // Whether the current thread is the main thread.
  virtual bool on_main_thread() const = 0;
  // Dialogs, clipboard and window queries for the desktop plugins; null in a host without windows.
  virtual Desktop* desktop() { return nullptr; }
};

}  // namespace tl::fw
