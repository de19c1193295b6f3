// The window area's rules, on a fake desktop: which window a command acts on, what it asks of the
// desktop, and how it refuses bad arguments and unknown windows.
#include "tl/plugins/window_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

using fw::testing::Answer;
using nlohmann::json;
using Calls = std::vector<std::string>;

// Each test monitor is 1080 high and sits at y 0, with a work area starting 30 lower and 30
// shorter (1050), so the work area and the full size can be told apart in answers.
fw::MonitorInfo monitor(std::string name, int x, int width, double scale) {
  return {std::move(name), {x, 0}, {width, 1080}, {x, 30}, {width, 1050}, scale};
}

class WindowArea : public ::testing::Test {
 protected:
  // Two windows are set up. main is the caller's window by default and has distinct sizes and
  // positions, so no query can pass by reading the wrong field. second differs in title and in not
  // being resizable, and has no monitor.
  WindowArea() {
    fw::WindowInfo main_info;
    main_info.title = "Tessaloume";
    main_info.scale_factor = 1.5;
    main_info.inner_position = {10, 40};
    main_info.outer_position = {0, 0};
    main_info.inner_size = {1280, 760};
    main_info.outer_size = {1300, 800};
    main_info.maximized = true;
    main_info.focused = true;
    main_info.dark_theme = true;
    main_info.monitor = monitor("left", 0, 1920, 1.5);
    fw::WindowInfo second_info;
    second_info.title = "Second";
    second_info.resizable = false;
    desktop().windows = {{"main", main_info, {}, {}, {}}, {"second", second_info, {}, {}, {}}};
    desktop().monitor_list = {monitor("left", 0, 1920, 1.5), monitor("right", 1920, 2560, 1.0)};
    // Index 1 makes the right monitor primary, so primary_monitor cannot pass by simply returning
    // the first monitor in the list.
    desktop().primary_monitor = 1;
  }
  fw::testing::FakeDesktop& desktop() { return app.desktop; }
  Answer call(const std::string& command, const std::string& args = "{}") {
    return caller.wait(command, args);
  }

  // The app holds only the window plugin; caller is declared after app, and members are
  // initialised in declaration order, so the app exists before the caller is made from it.
  fw::testing::PluginApp app{[] {
    std::vector<std::unique_ptr<fw::Plugin>> p;
    p.push_back(make_window_plugin());
    return p;
  }()};
  fw::testing::PluginCaller caller = app.caller("window");
};

TEST_F(WindowArea, QueriesAnswerTheCallingWindowsState) {
  const std::pair<const char*, json> rows[] = {
      {"title", "Tessaloume"},
      {"scale_factor", 1.5},
      {"inner_size", {{"width", 1280}, {"height", 760}}},
      {"outer_size", {{"width", 1300}, {"height", 800}}},
      {"inner_position", {{"x", 10}, {"y", 40}}},
      {"outer_position", {{"x", 0}, {"y", 0}}},
      {"theme", "dark"},
      {"is_maximized", true},
      {"is_minimized", false},
      {"is_focused", true},
      {"is_resizable", true},
      {"is_always_on_top", false},
      {"current_monitor",
       {{"name", "left"},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"position", {{"x", 0}, {"y", 0}}},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
        {"scaleFactor", 1.5}}},
  };
  // Each row clears the desktop's call log first, so the check that a query asks exactly
  // window_info(main) covers that one command alone.
  for (const auto& [command, want] : rows) {
    SCOPED_TRACE(command);
    desktop().clear_calls();
    auto a = call(command);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value(), want);
    EXPECT_EQ(desktop().calls(), Calls{"window_info(main)"});
  }
  EXPECT_TRUE(desktop().off_main_calls().empty());
}

TEST_F(WindowArea, ALabelNamesAnotherWindowAndAnUnknownOneIsNotFound) {
  // An explicit label reaches the second window: its title, a resizable flag of false, and null
  // for its missing monitor. A null label falls back to the caller's window.
  EXPECT_EQ(call("title", R"({"label":"second"})").value(), "Second");
  EXPECT_EQ(call("is_resizable", R"({"label":"second"})").value(), false);
  EXPECT_EQ(call("current_monitor", R"({"label":"second"})").value(), nullptr);
  EXPECT_EQ(call("title", R"({"label":null})").value(), "Tessaloume");

  caller.window = "gone";  // a window closed while its page still calls
  // Queries and actions alike get the same arguments, title included, so only the unknown window
  // can be the cause of failure; each one asks window_info(gone) and nothing more.
  for (const char* command : {"title", "is_visible", "set_title", "internal_toggle_maximize"}) {
    SCOPED_TRACE(command);
    desktop().clear_calls();
    auto a = call(command, R"({"title":"x"})");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "window not found: gone");
    EXPECT_EQ(desktop().calls(), Calls{"window_info(gone)"}) << "nothing changed";
  }
}

// Actions target the caller's window unless a label is given, and each reports success as JSON
// null.
TEST_F(WindowArea, ActionsChangeTheTargetWindowOnly) {
  ASSERT_TRUE(call("set_title", R"({"title":"Rose"})").ok);
  ASSERT_TRUE(call("set_title", R"({"label":"second","title":"Tulip"})").ok);
  EXPECT_EQ(desktop().find("main")->info.title, "Rose");
  EXPECT_EQ(desktop().find("second")->info.title, "Tulip");

  desktop().clear_calls();
  // main starts maximized, so one toggle leaves it not maximized; the action asks window_info
  // before toggle_maximize.
  EXPECT_EQ(call("internal_toggle_maximize").json, "null");
  EXPECT_FALSE(desktop().find("main")->info.maximized);
  EXPECT_EQ(desktop().calls(), (Calls{"window_info(main)", "toggle_maximize(main)"}));

  // The desktop's own failure is the answer.
  desktop().action_error = "the window manager refused";
  // With action_error set, set_title fails and its text reaches the caller unchanged.
  auto a = call("set_title", R"({"title":"Rose"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "the window manager refused");
}

TEST_F(WindowArea, BackgroundColoursAreThreeOrFourBytesOrNull) {
  // Each accepted colour is paired with the call it must produce: three bytes get alpha 255, four
  // keep their alpha, and null asks for the default.
  const std::pair<const char*, const char*> good[] = {
      {R"([1,2,3])", "set_window_background(main, 1 2 3 255)"},
      {R"([1,2,3,4])", "set_window_background(main, 1 2 3 4)"},
      {R"([255,255,255,0])", "set_window_background(main, 255 255 255 0)"},
      {"null", "set_window_background(main, default)"},
  };
  for (const auto& [color, asked] : good) {
    desktop().clear_calls();
    auto a = call("set_background_color", std::string(R"({"color":)") + color + "}");
    ASSERT_TRUE(a.ok) << color << ": " << a.json;
    EXPECT_EQ(desktop().calls(), (Calls{"window_info(main)", asked})) << color;
  }
  // The colour error is wrapped with the key and the full command name,
  // plugin:window|set_background_color.
  const std::string shape =
      "invalid args `color` for command `plugin:window|set_background_color`: invalid type: "
      "expected [r, g, b] or [r, g, b, a] of 0 to 255";
  // Too few or too many elements, values out of range, negative, fractional or string elements,
  // and values that are not arrays all give the same error. Each still costs a window_info lookup,
  // because the window is checked before the colour, but never reaches set_window_background.
  for (const char* color : {"[1,2]", "[1,2,3,4,5]", "[256,0,0]", "[-1,0,0]", "[1.5,0,0]",
                            R"(["1",0,0])", R"("red")", R"({"r":1})"}) {
    desktop().clear_calls();
    auto a = call("set_background_color", std::string(R"({"color":)") + color + "}");
    ASSERT_FALSE(a.ok) << color;
    EXPECT_EQ(a.text(), shape) << color;
    EXPECT_EQ(desktop().calls(), Calls{"window_info(main)"}) << color;
  }
}

TEST_F(WindowArea, ArgumentErrorsNameTheirKeyAndChangeNothing) {
  // Each row pairs a command and its arguments with the exact error text, which names the
  // offending key; a missing key and a wrongly typed one read differently.
  const std::pair<std::pair<const char*, const char*>, const char*> rows[] = {
      {{"set_title", "{}"},
       "invalid args `title` for command `plugin:window|set_title`: command "
       "plugin:window|set_title missing required key title"},
      {{"set_title", R"({"title":7})"},
       "invalid args `title` for command `plugin:window|set_title`: invalid type: integer `7`, "
       "expected a string"},
      {{"title", R"({"label":3})"},
       "invalid args `label` for command `plugin:window|title`: invalid type: integer `3`, "
       "expected a string"},
      {{"monitor_from_point", R"({"y":1})"},
       "invalid args `x` for command `plugin:window|monitor_from_point`: command "
       "plugin:window|monitor_from_point missing required key x"},
      {{"monitor_from_point", R"({"x":1,"y":"top"})"},
       "invalid args `y` for command `plugin:window|monitor_from_point`: invalid type: expected "
       "a number"},
  };
  for (const auto& [call_of, error] : rows) {
    const auto& [command, args] = call_of;
    auto a = call(command, args);
    ASSERT_FALSE(a.ok) << command << " " << args;
    EXPECT_EQ(a.text(), error);
  }
  // After all those refusals main still has its first title, so no failed set_title changed
  // anything.
  EXPECT_EQ(desktop().find("main")->info.title, "Tessaloume");
}

TEST_F(WindowArea, MonitorsAndTheCursorComeFromTheDesktop) {
  // Both monitors are listed in the desktop's order, so the second one is "right".
  auto all = call("available_monitors").value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["name"], "right");
  EXPECT_EQ(call("primary_monitor").value()["name"], "right");
  desktop().primary_monitor = 2;  // the desktop knows of no primary monitor
  EXPECT_EQ(call("primary_monitor").value(), nullptr);

  // A monitor holds the points from its left edge up to, not including, its right edge.
  const std::pair<const char*, json> points[] = {
      {R"({"x":0,"y":0})", "left"},      {R"({"x":1919.5,"y":1079})", "left"},
      {R"({"x":1920,"y":10})", "right"}, {R"({"x":4480,"y":10})", nullptr},
      {R"({"x":-1,"y":10})", nullptr},   {R"({"x":10,"y":1080})", nullptr},
  };
  // Traced: x 1919.5 is below 0 + 1920, so left; x 1920 is the right monitor's first column; 4480
  // is 1920 + 2560, just past the right edge; y 1080 is one past the 1080-high monitors.
  for (const auto& [at, name] : points) {
    auto m = call("monitor_from_point", at).value();
    // Only names are compared, and a null answer is compared as null.
    EXPECT_EQ(m.is_null() ? json(nullptr) : m["name"], name) << at;
  }
  desktop().cursor = {300, 200};
  EXPECT_EQ(call("cursor_position").value(), (json{{"x", 300}, {"y", 200}}));
  EXPECT_EQ(call("get_all_windows").value(), (json{"main", "second"}));
}

TEST_F(WindowArea, PlatformOnlyQueriesAreRefused) {
  for (const char* command : {"activity_name", "scene_identifier"}) {
    auto a = call(command);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), std::string(command) + " is not available on this platform");
  }
  // The refused commands never consult the desktop, so its call log stays empty.
  EXPECT_TRUE(desktop().calls().empty());
}

// Without a desktop, queries, desktop-wide commands and actions alike answer the desktop lookup
// error before reading any of their arguments.
TEST(WindowAreaWithoutWindows, EveryKindOfCommandAnswersThatTheHostHasNone) {
  std::vector<std::unique_ptr<fw::Plugin>> plugins;
  plugins.push_back(make_window_plugin());
  // with_desktop false builds the app with no desktop at all.
  fw::testing::PluginApp app(std::move(plugins), {}, /*with_desktop=*/false);
  auto caller = app.caller("window");
  for (const char* command : {"title", "get_all_windows", "set_title"}) {
    auto a = caller.wait(command, R"({"title":"x"})");
    ASSERT_FALSE(a.ok) << command;
    EXPECT_EQ(a.text(), "this host has no windows");
  }
}

}  // namespace
}  // namespace tl::plugins
