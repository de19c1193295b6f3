// Commands reach their handler by exact name; what has none is left to the framework, unless the
// plugin answers every other command itself, as an area this build does not carry does.
#include "tl/plugins/command_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

class Echo final : public CommandPlugin {
 public:
  Echo() : CommandPlugin("echo") {
    on("ping", [](fw::PluginCall& call) { answer(call, nlohmann::json("pong")); });
  }
};

std::vector<std::unique_ptr<fw::Plugin>> plugins() {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(std::make_unique<Echo>());
  p.push_back(make_unsupported_area("menu"));
  return p;
}

TEST(CommandPlugin, NamesMatchExactlyAndTheRestIsNotHandled) {
  fw::testing::PluginApp app(plugins());
  auto echo = app.caller("echo");
  EXPECT_EQ(echo.wait("ping", "{}").value(), "pong");
  for (const char* name : {"Ping", "ping ", "pin", ""})
    EXPECT_EQ(echo.wait(name, "{}").text(), "not handled") << name;
}

TEST(UnsupportedArea, EveryCommandIsRefusedInTheAreasName) {
  fw::testing::PluginApp app(plugins());
  auto menu = app.caller("menu");
  for (const char* name : {"new", "append", "anything at all"})
    EXPECT_EQ(menu.wait(name, "{}").text(), "menu commands are not supported in this build")
        << name;
}

}  // namespace
}  // namespace tl::plugins
