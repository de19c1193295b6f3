#include <X11/Xlib.h>

#include <mutex>

#include "tl/fw/screen_device.hpp"

namespace tl::fw {

// The X server's size of its default screen, the counterpart of the whole-screen device context.
Result<int> system_screen_width_mm() {
  // Xlib is only safe across threads after XInitThreads, which nothing here can promise; calls may
  // come from several runtime threads at once.
  static std::mutex xlib;
  std::lock_guard lock(xlib);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return error("Failed to get device context");
  const int width = DisplayWidthMM(display, DefaultScreen(display));
  XCloseDisplay(display);
  return width;
}

}  // namespace tl::fw
