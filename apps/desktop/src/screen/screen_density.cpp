/*
 * Turns a screen's pixel width, millimetre width and scale into logical pixels per inch;
 * measure_screen_ppi refuses an unknown window, a missing monitor or a width of zero or less
 * before screen_ppi divides by it.
 */
#include "screen/screen_density.hpp"

#include <cmath>
#include <string>

namespace tl::desktop {

double screen_ppi(std::uint32_t width_px, int width_mm, double scale) {
  constexpr double kMillimetresPerInch = 25.4;
  const double physical = width_px / (width_mm / kMillimetresPerInch);
  // Example: 1920 px over 510 mm is 20.08 inches, so 95.62 physical ppi; at scale 1.5 that is
  // 63.749, and 637.49 rounds to 637, giving 63.7.
  return std::round(physical / scale * 10.0) / 10.0;
}

fw::Result<double> measure_screen_ppi(const std::optional<fw::ScreenInfo>& screen,
                                      std::string_view window_label,
                                      const ScreenWidthMm& width_mm) {
  if (!screen) return fw::error("window not found: " + std::string(window_label));
  if (!screen->has_monitor) return fw::error("No monitor detected");
  const auto width_px = static_cast<std::uint32_t>(screen->monitor_width_px);
  auto mm = width_mm();
  if (!mm) return std::move(mm).take_error();
  if (*mm <= 0) return fw::error("GetDeviceCaps returned invalid dimensions");
  return screen_ppi(width_px, *mm, screen->scale_factor);
}

}  // namespace tl::desktop
