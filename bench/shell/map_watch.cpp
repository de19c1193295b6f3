// Prints one line per top-level window the X server maps, as soon as it is mapped:
//   <wall-clock ms since the epoch> <width> <height>
// The start-up bench uses it for the time to the window being shown. Runs until killed.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

// A window may be gone again before its size is asked; that is no reason to stop watching.
int ignore_error(Display*, XErrorEvent*) { return 0; }

int main() {
  XSetErrorHandler(ignore_error);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    const auto now = std::chrono::duration<double, std::milli>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, event.xmap.window, &attributes)) continue;
    std::printf("%.1f %d %d\n", now, attributes.width, attributes.height);
    std::fflush(stdout);
  }
}
