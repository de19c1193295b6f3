#include "tl/fw/screen_device.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::fw {

Result<int> screen_width_mm_from(ScreenDeviceCalls& calls) {
  void* dc = calls.get_screen_dc();
  if (dc == nullptr) return error("Failed to get device context");
  const int width = calls.horizontal_size_mm(dc);
  calls.release_screen_dc(dc);  // before the value is looked at, so every path releases it
  return width;
}

#ifdef _WIN32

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

#endif

}  // namespace tl::fw
