#include "screen/whole_screen_width.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#endif

namespace tl::desktop {

#ifdef _WIN32

fw::Result<int> whole_screen_width_mm() {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return fw::error("Failed to get device context");
  const int width = GetDeviceCaps(dc, HORZSIZE);
  ReleaseDC(nullptr, dc);  // before the value is looked at, so every path releases it
  return width;
}

#else

// The X server's size of its default screen, the counterpart of the whole-screen device context.
fw::Result<int> whole_screen_width_mm() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fw::error("Failed to get device context");
  const int width = DisplayWidthMM(display, DefaultScreen(display));
  XCloseDisplay(display);
  return width;
}

#endif

}  // namespace tl::desktop
