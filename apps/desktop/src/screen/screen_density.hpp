#pragma once
// The screen's density as the page needs it to show a design at its real size: logical pixels per
// inch of the screen that holds the calling window.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "tl/fw/host.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// The whole screen's width in millimetres as the system reports it (zero or less when it does not
// know), or the error of getting at the screen at all.
using ScreenWidthMm = std::function<fw::Result<int>()>;

// width_px / (width_mm / 25.4) / scale, rounded to one decimal with halves away from zero.
double screen_ppi(std::uint32_t width_px, int width_mm, double scale);

// The density for the window `window_label`, whose screen the window host reported as `screen`
// (nullopt: the host knows no such window). Asks `width_mm` only once a monitor is known.
fw::Result<double> measure_screen_ppi(const std::optional<fw::ScreenInfo>& screen,
                                      std::string_view window_label, const ScreenWidthMm& width_mm);

}  // namespace tl::desktop
