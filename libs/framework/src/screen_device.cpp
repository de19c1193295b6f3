#include "tl/fw/screen_device.hpp"

namespace tl::fw {

Result<int> screen_width_mm_from(ScreenDeviceCalls& calls) {
  void* dc = calls.get_screen_dc();
  if (dc == nullptr) return error("Failed to get device context");
  const int width = calls.horizontal_size_mm(dc);
  calls.release_screen_dc(dc);  // before the value is looked at, so every path releases it
  return width;
}

}  // namespace tl::fw
