// The measurement through the three system calls of the whole-screen device context: with a
// stand-in that can report what a broken driver would, and on Windows with the real calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "screen/screen_density.hpp"
#include "tl/fw/screen_device.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {
namespace {

class FakeScreenDevice final : public fw::ScreenDeviceCalls {
 public:
  explicit FakeScreenDevice(int width_mm, bool has_dc = true)
      : width_mm_(width_mm), has_dc_(has_dc) {}
  void* get_screen_dc() override {
    calls.push_back("GetDC");
    return has_dc_ ? &dc_ : nullptr;
  }
  int horizontal_size_mm(void* dc) override {
    calls.push_back(dc == &dc_ ? "GetDeviceCaps" : "GetDeviceCaps(wrong context)");
    return width_mm_;
  }
  void release_screen_dc(void* dc) override {
    calls.push_back(dc == &dc_ ? "ReleaseDC" : "ReleaseDC(wrong context)");
  }
  std::vector<std::string> calls;

 private:
  int width_mm_;
  bool has_dc_;
  int dc_ = 0;
};

fw::Result<double> measure(const fw::ScreenInfo& screen, fw::ScreenDeviceCalls& device) {
  return measure_screen_ppi(screen, "main", [&] { return fw::screen_width_mm_from(device); });
}

TEST(ScreenDevice, TheWidthGoesThroughTheFormulaAndTheContextIsAlwaysReleased) {
  const std::vector<std::string> all_three{"GetDC", "GetDeviceCaps", "ReleaseDC"};
  constexpr const char* kInvalid = "GetDeviceCaps returned invalid dimensions";
  const struct {
    int width_mm;
    double ppi;         // when it answers
    const char* error;  // when it fails
  } cases[] = {
      {600, 108.4, nullptr},  // 3840 px at scale 1.5
      {0, 0, kInvalid},
      {-1, 0, kInvalid},
      {-2147483647 - 1, 0, kInvalid},
  };
  for (const auto& c : cases) {
    FakeScreenDevice device(c.width_mm);
    auto r = measure({1.5, true, 3840}, device);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.width_mm;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_DOUBLE_EQ(*r, c.ppi);
    }
    EXPECT_EQ(device.calls, all_three) << c.width_mm;
  }
}

TEST(ScreenDevice, WithoutAContextNothingElseIsCalled) {
  FakeScreenDevice device(600, /*has_dc=*/false);
  auto r = measure({1.0, true, 1920}, device);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to get device context");
  EXPECT_EQ(device.calls, std::vector<std::string>{"GetDC"});
}

#ifndef _WIN32
TEST(ScreenDevice, WithoutAnXServerToAskThereIsNoDeviceContext) {
  const char* display = std::getenv("DISPLAY");
  const std::string kept = display ? display : "";
  unsetenv("DISPLAY");
  auto r = fw::system_screen_width_mm();
  if (display) setenv("DISPLAY", kept.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to get device context");
}
#endif

#ifdef _WIN32
TEST(ScreenDevice, TheSystemsOwnWidthGivesItsDensity) {
  // Under Wine's display-less driver the screen is 1024 px and 271 mm wide; a real desktop has
  // its own figures. Either way the answer is the screen's pixels per inch at scale 1.
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const int width_px = GetDeviceCaps(dc, HORZRES);
  const int width_mm = GetDeviceCaps(dc, HORZSIZE);
  ReleaseDC(nullptr, dc);
  ASSERT_GT(width_px, 0);
  ASSERT_GT(width_mm, 0);
  auto r = measure({1.0, true, width_px}, fw::system_screen_device());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR(*r, width_px * 25.4 / width_mm, 0.05);
  auto twice = measure({2.0, true, width_px}, fw::system_screen_device());
  ASSERT_TRUE(twice.ok());
  EXPECT_NEAR(*twice, *r / 2, 0.1);
}
#endif

}  // namespace
}  // namespace tl::desktop
