// The webview area's rules, on a fake desktop.
#include "tl/plugins/webview_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// The plugin list a PluginApp is built from, here only the webview plugin.
std::vector<std::unique_ptr<fw::Plugin>> webview_area() {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(make_webview_plugin());
  return p;
}

void two_windows(fw::testing::FakeDesktop& d) {
  // main sits at (0, 24) with size 1280x776; second sits at (0, 0) with size 640x480.
  d.windows = {{"main", {}, {0, 24}, {1280, 776}, {}}, {"second", {}, {0, 0}, {640, 480}, {}}};
}

TEST(WebviewArea, EachWindowHoldsOneWebViewOfItsLabel) {
  fw::testing::PluginApp app(webview_area());
  two_windows(app.desktop);
  auto a = app.caller("webview").wait("get_all_webviews", "{}");
  ASSERT_TRUE(a.ok) << a.json;
  // One entry per window, in the desktop's window order, with label and windowLabel alike.
  EXPECT_EQ(a.value(), (json{{{"label", "main"}, {"windowLabel", "main"}},
                             {{"label", "second"}, {"windowLabel", "second"}}}));
}

TEST(WebviewArea, BoundsAreTheCallingWebViewsUnlessALabelNamesAnother) {
  fw::testing::PluginApp app(webview_area());
  two_windows(app.desktop);
  auto caller = app.caller("webview");
  // With no label, the caller's own web view is used, which is main here.
  EXPECT_EQ(caller.wait("webview_position", "{}").value(), (json{{"x", 0}, {"y", 24}}));
  EXPECT_EQ(caller.wait("webview_size", "{}").value(), (json{{"width", 1280}, {"height", 776}}));
  EXPECT_EQ(caller.wait("webview_size", R"({"label":"second"})").value(),
            (json{{"width", 640}, {"height", 480}}));
  // Each bounds call asks the desktop once, with the label it resolved.
  EXPECT_EQ(app.desktop.calls(),
            (Calls{"webview_bounds(main)", "webview_bounds(main)", "webview_bounds(second)"}));

  auto gone = caller.wait("webview_position", R"({"label":"gone"})");
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.text(), "webview not found: gone");
  // A list as label is refused while the arguments are read. The text carries the full prefixed
  // command name.
  auto bad = caller.wait("webview_size", R"({"label":["main"]})");
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.text().rfind("invalid args `label` for command `plugin:webview|webview_size`: ", 0),
            0u)
      << bad.text();
  EXPECT_TRUE(app.desktop.off_main_calls().empty());
}

TEST(WebviewArea, DeveloperToolsOpenOnlyInADevelopmentBuild) {
  {
    // A default context has no dev_url, so the refusal comes before any desktop call.
    fw::testing::PluginApp released(webview_area());
    two_windows(released.desktop);
    auto a = released.caller("webview").wait("internal_toggle_devtools", "{}");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "devtools are not available in this build");
    EXPECT_TRUE(released.desktop.calls().empty());
  }
  fw::Context dev;
  dev.dev_url = "http://127.0.0.1:1420/";
  fw::testing::PluginApp app(webview_area(), dev);
  two_windows(app.desktop);
  auto caller = app.caller("webview");
  // Calling from the second window opens that window's tools.
  caller.window = "second";
  EXPECT_EQ(caller.wait("internal_toggle_devtools", "{}").json, "null");
  EXPECT_EQ(app.desktop.calls(), Calls{"open_devtools(second)"});
  // A desktop failure is passed through as the answer's text.
  app.desktop.action_error = "no developer tools";
  EXPECT_EQ(caller.wait("internal_toggle_devtools", "{}").text(), "no developer tools");
}

TEST(WebviewArea, AHostWithoutWindowsHasNoWebViews) {
  // Built without a desktop, so every command that needs one gives the same error.
  fw::testing::PluginApp app(webview_area(), {}, /*with_desktop=*/false);
  for (const char* command : {"get_all_webviews", "webview_position", "webview_size"})
    EXPECT_EQ(app.caller("webview").wait(command, "{}").text(), "this host has no windows")
        << command;
}

}  // namespace
}  // namespace tl::plugins
