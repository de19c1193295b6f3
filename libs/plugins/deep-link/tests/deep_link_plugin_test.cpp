#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tl/fw/app.hpp"
#include "tl/fw/testing/fake_host.hpp"
#include "tl/plugins/deep_link/deep_link_plugin.hpp"

namespace tl::plugins::deep_link {
namespace {

struct Answer {
  std::mutex m;
  std::condition_variable cv;
  std::optional<fw::Reply> reply;
  fw::Reply wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return reply.has_value(); });
    return *reply;
  }
};

class DeepLinkPluginTest : public ::testing::Test {
 protected:
  void build(std::vector<std::string> start) {
    auto p = std::make_unique<DeepLinkPlugin>(std::move(start), "main");
    plugin = p.get();
    fw::Builder b;
    b.plugin(std::move(p));
    fw::Context ctx;
    ctx.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"tessaloume"}}}}};
    auto built = b.build(std::move(ctx), fw::Paths("com.example", std::nullopt));
    ASSERT_TRUE(built.ok()) << built.error();
    app = built->app;
    app->attach_host(&host);
  }
  void TearDown() override {
    if (app) app->runtime().shutdown();
  }
  std::shared_ptr<Answer> call(const std::string& command, const std::string& args = "{}") {
    auto answer = std::make_shared<Answer>();
    fw::PluginCall c;
    c.command = command;
    c.invocation.command = "plugin:deep-link|" + command;
    c.invocation.args = args;
    c.invocation.app = app;
    c.invocation.responder = fw::Responder([answer](fw::Reply r) {
      std::lock_guard lock(answer->m);
      answer->reply = std::move(r);
      answer->cv.notify_all();
    });
    EXPECT_TRUE(plugin->handle(c));
    return answer;
  }

  fw::testing::FakeHost host;
  std::shared_ptr<fw::App> app;
  DeepLinkPlugin* plugin = nullptr;
};

TEST_F(DeepLinkPluginTest, GetCurrentAnswersTheStartAddressesOrNull) {
  build({});
  EXPECT_EQ(call("get_current")->wait().json, "null");
  app->runtime().shutdown();
  build({"tessaloume://auth-callback?code=abc", "file:///x/Rose.vemb"});
  EXPECT_EQ(call("get_current")->wait().json,
            R"(["tessaloume://auth-callback?code=abc","file:///x/Rose.vemb"])");
}

TEST_F(DeepLinkPluginTest, ABatchGoesToTheListeningPageOnceAndTheWindowComesToTheFront) {
  build({});
  app->listeners().add("main", std::string(kNewUrlEvent), fw::EventTarget{});
  plugin->deliver({"file:///a.vemb", "tessaloume://b"});
  host.drain();
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].event, kNewUrlEvent);
  EXPECT_EQ(host.delivered[0].payload, R"(["file:///a.vemb","tessaloume://b"])");
  EXPECT_EQ(host.fronted, (std::vector<std::string>{"main"}));
  EXPECT_EQ(call("get_current")->wait().json, "null");  // delivered, not kept
}

TEST_F(DeepLinkPluginTest, ABatchBeforeThePageListensIsKeptForItsFirstRead) {
  build({"file:///start.vemb"});
  plugin->deliver({"file:///later.vemb"});
  plugin->deliver({});  // a launch without addresses only raises the window
  host.drain();
  EXPECT_TRUE(host.delivered.empty());
  EXPECT_EQ(host.fronted.size(), 2u);
  EXPECT_EQ(call("get_current")->wait().json, R"(["file:///start.vemb","file:///later.vemb"])");
}

TEST_F(DeepLinkPluginTest, RegisterRefusesASchemeThatIsNotConfigured) {
  build({});
  auto r = call("register", R"({"protocol":"http"})")->wait();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, R"("register: the scheme \"http\" is not configured")");
  EXPECT_FALSE(call("register", R"({"protocol":5})")->wait().ok);
}

}  // namespace
}  // namespace tl::plugins::deep_link
