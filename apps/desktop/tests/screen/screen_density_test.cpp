/*
 * These tests cover measure_screen_ppi, which takes the window's optional screen, its label and a
 * callback giving the screen width in millimetres. It divides pixels per inch (width_px × 25.4 /
 * width_mm) by the scale and rounds to tenths, with halves rounded away from zero. Checks run in a
 * fixed order: missing window, no monitor, failed width call, then a width that is not positive.
 * The width callback runs exactly once, and only when there is a monitor.
 */
#include <gtest/gtest.h>

#include "screen/screen_density.hpp"

namespace tl::desktop {
namespace {

// The fields are in ScreenInfo order: scale, has monitor, width in pixels.
fw::ScreenInfo monitor(int width_px, double scale) { return {scale, true, width_px}; }

TEST(ScreenDensity, MeasuresLogicalPixelsPerInchToOneDecimal) {
  const struct {
    int width_px, width_mm;
    double scale, ppi;
  } cases[] = {
      {3840, 600, 1.5, 108.4},  // 162.56 px/in over 1.5 = 108.37…
      {1920, 510, 1.0, 95.6},   // 95.62…
      {2560, 597, 1.25, 87.1},  // 87.13…
      {1016, 254, 1.0, 101.6},  // exact: 4 px per mm
      {2540, 508, 2.0, 63.5},   // exact at scale 2
      {1905, 254, 2.0, 95.3},   // 952.5 tenths: halves round away from zero…
      {1901, 254, 2.0, 95.1},   // …950.5 too, where rounding halves to even would give 95.0
  };
  // calls checks that the width is fetched exactly once for each measurement.
  for (const auto& c : cases) {
    int calls = 0;
    auto r = measure_screen_ppi(monitor(c.width_px, c.scale), "main", [&]() -> fw::Result<int> {
      ++calls;
      return c.width_mm;
    });
    ASSERT_TRUE(r.ok()) << c.width_px << ": " << r.error();
    EXPECT_DOUBLE_EQ(*r, c.ppi) << c.width_px << " px, " << c.width_mm << " mm, " << c.scale;
    EXPECT_EQ(calls, 1);
  }
}

TEST(ScreenDensity, FailuresInTheOrderTheStepsRun) {
  // Fails the test if it is reached. The first two cases must stop before the width is asked.
  const auto never = []() -> fw::Result<int> {
    ADD_FAILURE() << "the screen was asked although the window has no monitor";
    return 600;
  };
  const struct {
    std::optional<fw::ScreenInfo> screen;
    ScreenWidthMm width_mm;
    const char* error;
  } cases[] = {
      {std::nullopt, never, "window not found: main"},
      {fw::ScreenInfo{1.0, false, 1920}, never, "No monitor detected"},
      {monitor(1920, 1.0),
       [] { return fw::Result<int>(fw::error("Failed to get device context")); },
       "Failed to get device context"},
      {monitor(1920, 1.0), [] { return fw::Result<int>(0); },
       "GetDeviceCaps returned invalid dimensions"},
      {monitor(1920, 1.0), [] { return fw::Result<int>(-3); },
       "GetDeviceCaps returned invalid dimensions"},
  };
  for (const auto& c : cases) {
    auto r = measure_screen_ppi(c.screen, "main", c.width_mm);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace tl::desktop
