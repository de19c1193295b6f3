#include "whole_screen_width.hpp"

#ifdef _WIN32
#include "tl/fw/screen_device.hpp"
#else
#include <X11/Xlib.h>

#include <mutex>
#endif

namespace tl::fw::qt {

#ifdef _WIN32

Result<int> whole_screen_width_mm() { return screen_width_mm_from(system_screen_device()); }

#else

// The X server's size of its default screen, the counterpart of the whole-screen device context.
Result<int> whole_screen_width_mm() {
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

#endif

}  // namespace tl::fw::qt
