/*
 * Tests the deep-link plugin through a test app. Each test builds the plugin around a shared
 * DeepLinkAddresses that holds the start addresses. It then either calls the plugin's commands, or
 * pushes later batches through deliver() and drains the host to see the events sent and the
 * windows brought to the front. Until a page listens for kNewUrlEvent, addresses are kept for
 * get_current. Once a page listens, a batch goes to it as one event.
 */
#include "tl/plugins/deep_link/deep_link_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins::deep_link {
namespace {

class DeepLinkPluginTest : public ::testing::Test {
 protected:
  void build(std::vector<std::string> start) {
    // Dropping the old app first lets a single test build twice with fresh addresses, as the
    // get_current test does.
    app.reset();
    addresses = std::make_shared<DeepLinkAddresses>(std::move(start), "main");
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    plugins.push_back(make_deep_link_plugin(addresses));
    fw::Context ctx;
    // Only this scheme is configured, so register with any other protocol is refused.
    ctx.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"tessaloume"}}}}};
    app = std::make_unique<fw::testing::PluginApp>(std::move(plugins), std::move(ctx));
  }
  fw::testing::Answer call(const std::string& command, const std::string& args = "{}") {
    return app->caller("deep-link").wait(command, args);
  }

  std::shared_ptr<DeepLinkAddresses> addresses;
  std::unique_ptr<fw::testing::PluginApp> app;
};

TEST_F(DeepLinkPluginTest, GetCurrentAnswersTheStartAddressesOrNull) {
  build({});
  EXPECT_EQ(call("get_current").json, "null");
  build({"tessaloume://auth-callback?code=abc", "file:///x/Rose.vemb"});
  EXPECT_EQ(call("get_current").json,
            R"(["tessaloume://auth-callback?code=abc","file:///x/Rose.vemb"])");
}

TEST_F(DeepLinkPluginTest, ABatchGoesToTheListeningPageOnceAndTheWindowComesToTheFront) {
  build({});
  // The listener has to be in place before the batch arrives; otherwise the batch would be kept
  // for get_current.
  app->app->listeners().add("main", std::string(kNewUrlEvent), fw::EventTarget{});
  addresses->deliver({"file:///a.vemb", "tessaloume://b"});
  app->host.drain();
  ASSERT_EQ(app->host.delivered.size(), 1u);
  EXPECT_EQ(app->host.delivered[0].event, kNewUrlEvent);
  EXPECT_EQ(app->host.delivered[0].payload, R"(["file:///a.vemb","tessaloume://b"])");
  EXPECT_EQ(app->host.fronted, (std::vector<std::string>{"main"}));
  EXPECT_EQ(call("get_current").json, "null");  // delivered, not kept
}

TEST_F(DeepLinkPluginTest, ABatchBeforeThePageListensIsKeptForItsFirstRead) {
  build({"file:///start.vemb"});
  addresses->deliver({"file:///later.vemb"});
  addresses->deliver({});  // a launch without addresses only raises the window
  app->host.drain();
  EXPECT_TRUE(app->host.delivered.empty());
  // Each deliver call fronts the window, so there are two. Nothing is delivered because no page
  // listens.
  EXPECT_EQ(app->host.fronted.size(), 2u);
  // Later addresses are appended after the start ones, in order.
  EXPECT_EQ(call("get_current").json, R"(["file:///start.vemb","file:///later.vemb"])");
}

TEST_F(DeepLinkPluginTest, RegisterRefusesASchemeThatIsNotConfigured) {
  build({});
  auto r = call("register", R"({"protocol":"http"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, R"("register: the scheme \"http\" is not configured")");
  // A wrongly typed argument is refused by the framework's argument check, with its own message
  // naming the field and the command.
  auto typed = call("register", R"({"protocol":5})");
  EXPECT_FALSE(typed.ok);
  EXPECT_EQ(typed.text(),
            "invalid args `protocol` for command `plugin:deep-link|register`: invalid type: "
            "integer `5`, expected a string");
}

}  // namespace
}  // namespace tl::plugins::deep_link
