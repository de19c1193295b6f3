/*
 * Supplies the Win32 calls behind the screen-width query: the whole-screen device context from
 * GetDC, its HORZSIZE in millimetres, and its release. One static instance serves every caller,
 * and system_screen_width_mm hands it to the shared routine that gets, measures and releases the
 * context.
 */
#include <windows.h>

#include "tl/fw/screen_device.hpp"

namespace tl::fw {
namespace {

class SystemScreenDevice final : public ScreenDeviceCalls {
 public:
  void* get_screen_dc() override { return GetDC(nullptr); }
  int horizontal_size_mm(void* dc) override {
    return GetDeviceCaps(static_cast<HDC>(dc), HORZSIZE);
  }
  void release_screen_dc(void* dc) override { ReleaseDC(nullptr, static_cast<HDC>(dc)); }
};

}  // namespace

ScreenDeviceCalls& system_screen_device() {
  static SystemScreenDevice device;  // stateless: shared by every thread
  return device;
}

Result<int> system_screen_width_mm() { return screen_width_mm_from(system_screen_device()); }

}  // namespace tl::fw
