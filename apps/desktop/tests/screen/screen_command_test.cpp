/*
 * These tests cover the detect_screen_ppi command through the host. ScreenHost records which
 * thread asks for the window's screen and which asks for the whole-screen width, and it also
 * records the label it was asked about. DetectScreenPpi::call invokes the command and keeps
 * draining the host's main-thread queue until an answer comes. The tests show that the screen is
 * looked up on the main thread while the call is being dispatched. The width is asked off the main
 * thread, and it is skipped when the window has no monitor. Host errors come back unchanged as
 * JSON strings.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "support/command_harness.hpp"

namespace tl::desktop {
namespace {

// Records on which thread the window's screen and the system's screen width are asked.
class ScreenHost : public fw::testing::FakeHost {
 public:
  std::optional<fw::ScreenInfo> screen_of(std::string_view label) override {
    asked_on_main = on_main_thread();
    asked_for = std::string(label);
    return FakeHost::screen_of(label);
  }
  fw::Result<int> whole_screen_width_mm() override {
    width_asked_on_main = on_main_thread();
    ++width_asked;
    return FakeHost::whole_screen_width_mm();
  }
  // These are atomics because the width can be asked from a runtime thread while the test thread
  // reads them.
  std::atomic<bool> asked_on_main = false;
  std::string asked_for;
  std::atomic<bool> width_asked_on_main = false;
  std::atomic<int> width_asked = 0;
};

class DetectScreenPpi : public testing::CommandTest<ScreenHost> {
 protected:
  // Invokes the command and serves the main thread until it answers.
  testing::Answer call(const std::string& window = "main") {
    auto pending = testing::invoke(app, "detect_screen_ppi", "{}", nullptr, window);
    // Up to 2000 rounds of draining plus a 1 ms sleep, so at least about two seconds before giving
    // up. The final wait(0) only collects an answer that is already there.
    for (int i = 0; i < 2000 && !pending->ready(); ++i) {
      host.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto a = pending->wait(std::chrono::milliseconds(0));
    EXPECT_TRUE(a.has_value()) << "no answer";
    return a.value_or(testing::Answer{});
  }
};

TEST_F(DetectScreenPpi, AsksTheCallingWindowsScreenOnTheMainThread) {
  // The second field being false means no monitor. The command must fail before it ever asks for
  // the width.
  host.screen = fw::ScreenInfo{1.0, false, 1920};
  auto a = call("second");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"No monitor detected\"");
  EXPECT_TRUE(host.asked_on_main);
  EXPECT_EQ(host.asked_for, "second");
  EXPECT_EQ(host.width_asked, 0) << "no system call without a monitor";
}

TEST_F(DetectScreenPpi, AnUnknownWindowAnswersTheHostsError) {
  host.screen = std::nullopt;
  auto a = call();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"window not found: main\"");
}

// Nothing is drained here, so the answer has to arrive without any main-thread work posted along
// the way. drain() returning 0 confirms this.
TEST_F(DetectScreenPpi, TheScreenIsAskedWhileTheCallIsDeliveredAndTheWidthOnTheRuntime) {
  host.screen = fw::ScreenInfo{1.0, true, 1920};
  host.screen_width_mm = 508;
  auto pending = testing::invoke(app, "detect_screen_ppi", "{}");
  EXPECT_EQ(host.asked_for, "main") << "asked before the dispatch returned";
  EXPECT_TRUE(host.asked_on_main);
  // Nothing is posted back to the main thread on the way: the answer comes without serving it.
  auto a = pending->wait();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->json, "96.0");
  EXPECT_EQ(host.drain(), 0u);
  EXPECT_EQ(host.width_asked, 1);
  EXPECT_FALSE(host.width_asked_on_main);
}

TEST_F(DetectScreenPpi, WithAMonitorItAsksTheHostForTheScreenWidth) {
  host.screen = fw::ScreenInfo{1.0, true, 1920};
  host.screen_width_mm = 508;  // 20 in: 96 px per inch
  auto a = call();
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "96.0");

  // The host's error text becomes the command's error unchanged.
  host.screen_width_mm = fw::error("Failed to get device context");
  a = call();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"Failed to get device context\"");
}

}  // namespace
}  // namespace tl::desktop
