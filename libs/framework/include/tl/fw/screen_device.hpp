#pragma once
// The whole screen's physical width as the system reports it: on Windows for the screen's device
// context, behind a seam over the three system calls so that tests can stand in for the system;
// elsewhere for the X server's default screen.
#include "tl/fw/result.hpp"

namespace tl::fw {

class ScreenDeviceCalls {
 public:
  virtual ~ScreenDeviceCalls() = default;
  // GetDC(nullptr): the whole screen's device context, or null when there is none.
  virtual void* get_screen_dc() = 0;
  // GetDeviceCaps(dc, HORZSIZE): the width in millimetres, zero or less when unknown.
  virtual int horizontal_size_mm(void* dc) = 0;
  // ReleaseDC(nullptr, dc).
  virtual void release_screen_dc(void* dc) = 0;
};

// The width the system reports, as it reports it (the caller judges zero or less). The context is
// released before the width is returned, on every path that got one. Fails with "Failed to get
// device context" when there is no context. Any thread.
Result<int> screen_width_mm_from(ScreenDeviceCalls& calls);

#ifdef _WIN32
// The real calls of user32 and gdi32.
ScreenDeviceCalls& system_screen_device();
#endif

// The width in millimetres that this system reports for the whole screen (on a system with several
// displays, for all of them together, not for one monitor); zero or less when it does not know.
// Fails with "Failed to get device context" when there is no screen to ask. Any thread.
Result<int> system_screen_width_mm();

}  // namespace tl::fw
