// Commands reach their handler by exact name; what has none is left to the framework, unless the
// plugin answers every other command itself, as an area this build does not carry does.
#include "tl/plugins/command_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

class Echo final : public CommandPlugin {
 public:
  explicit Echo(std::string id, CommandNames names = CommandNames::Full)
      : CommandPlugin(std::move(id), names) {
    on("ping", [](fw::PluginCall& call) { answer(call, nlohmann::json("pong")); });
    // Read where the call arrives, and on the pool.
    on("peek", [](fw::PluginCall& call) {
      auto n = args_of(call).u64("n");
      answer(call, n ? fw::Result<nlohmann::json>(*n) : std::move(n).take_error());
    });
    on("data", [](fw::PluginCall& call) { answer(call, args_of(call).json("data")); });
    on("data_bytes", [](fw::PluginCall& call) {
      answer_off_main_with_args(call, [](const fw::Args& args, std::uint64_t) {
        auto bytes = args.bytes("data");
        return reply_of(bytes ? fw::Result<nlohmann::json>(*bytes) : std::move(bytes).take_error());
      });
    });
    on("count", [](fw::PluginCall& call) {
      answer_off_main_with_args(call, [](const fw::Args& args, std::uint64_t) {
        auto n = args.u64("n");
        return reply_of(n ? fw::Result<nlohmann::json>(*n) : std::move(n).take_error());
      });
    });
  }
};

std::vector<std::unique_ptr<fw::Plugin>> plugins() {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(std::make_unique<Echo>("echo"));
  p.push_back(std::make_unique<Echo>("short", CommandPlugin::CommandNames::Short));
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

TEST(CommandPlugin, ArgumentErrorsNameTheCommandAsThePluginNamesIt) {
  fw::testing::PluginApp app(plugins());
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"echo", "peek",
       "invalid args `n` for command `plugin:echo|peek`: command plugin:echo|peek missing "
       "required key n"},
      {"echo", "count",
       "invalid args `n` for command `plugin:echo|count`: command plugin:echo|count missing "
       "required key n"},
      {"short", "peek", "invalid args `n` for command `peek`: command peek missing required key n"},
      {"short", "count",
       "invalid args `n` for command `count`: command count missing required key n"},
  };
  for (const auto& [plugin, command, text] : rows) {
    EXPECT_EQ(app.caller(plugin).wait(command, "{}").text(), text);
    EXPECT_EQ(app.caller(plugin).wait(command, R"({"n": 3})").value(), 3);
  }
}

// The page sends a large plain array of bytes ahead of the call and names it {"$tlPlain": n}: read
// where the call arrives or on the pool, as bytes or as JSON, it is the array it stands for.
TEST(CommandPlugin, APlainArrayThatCameAsBytesReadsAsThatArray) {
  fw::testing::PluginApp app(plugins());
  auto caller = app.caller("echo");
  auto sent = [] {
    return std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
        std::vector<std::vector<std::uint8_t>>{{0, 7, 255}});
  };
  for (const char* command : {"data", "data_bytes"}) {
    auto a = caller.call(command, R"({"data": {"$tlPlain": 0}})", sent()).get();
    ASSERT_TRUE(a.ok) << command << ": " << a.json;
    EXPECT_EQ(a.value(), nlohmann::json({0, 7, 255})) << command;
  }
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
