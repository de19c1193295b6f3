/*
 * Tests how App dispatches calls. Its own handlers match only the exact command name, and plugin
 * and event commands pass the access check first, which depends on the caller's origin. Emitted
 * events reach only listeners whose target matches, a dropped Responder still answers,
 * document-gone listeners run in order, and a byte argument used as a payload arrives as a plain
 * array. Most tests attach a FakeHost whose main-thread queue the test drains itself, and shut the
 * runtime down at the end.
 */
#include <gtest/gtest.h>

#include "tl/fw/app.hpp"
#include "tl/fw/testing/fake_host.hpp"

namespace tl::fw {
namespace {

// set tells an answered call from an unanswered one, since ok is false by default too.
struct Answer {
  bool ok = false;
  std::string json;
  bool set = false;
};

// The responder writes the reply into `out`, which must outlive the call. The caller is window and
// web view "main" with the given origin.
Invocation call(std::shared_ptr<App> app, std::string cmd, std::string args, Answer* out,
                Origin origin = Origin::Local) {
  Invocation inv;
  inv.command = std::move(cmd);
  inv.args = std::move(args);
  inv.caller = Caller{"main", "main", origin, "app://x/"};
  inv.app = app;
  inv.responder = Responder([out](Reply r) { *out = Answer{r.ok, r.json, true}; });
  return inv;
}

class Echo : public Plugin {
 public:
  std::string_view identifier() const override { return "echo"; }
  bool handle(PluginCall& c) override {
    if (c.command != "ping") return false;
    c.invocation.responder.send(Reply::value_json("\"pong\""));
    return true;
  }
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Builder b;
    b.plugin(std::make_unique<Echo>());
    // Returning false for any other name leaves the call to the app, which the first test expects
    // to answer "not found".
    b.invoke_handler([](Invocation& inv) {
      if (inv.command != "hello") return false;
      inv.responder.send(Reply::value_json("true"));
      return true;
    });
    Context ctx;
    auto built = b.build(std::move(ctx), Paths("com.example", std::nullopt));
    ASSERT_TRUE(built.ok());
    app = built->app;
    app->attach_host(&host);
  }
  void TearDown() override { app->runtime().shutdown(); }
  testing::FakeHost host;
  std::shared_ptr<App> app;
};

TEST_F(DispatchTest, OwnCommandsMatchByExactName) {
  // Case, a trailing space, an inner dash and the empty name all miss, and each gets its own name
  // back in the error text.
  for (const char* name : {"Hello", "hello ", "hel-lo", "HELLO", ""}) {
    Answer a;
    app->dispatch(call(app, name, "{}", &a));
    ASSERT_TRUE(a.set);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, "\"Command " + std::string(name) + " not found\"");
  }
  Answer a;
  // Arguments reach the handler without being parsed, so text that is not JSON still gets an
  // answer.
  app->dispatch(call(app, "hello", "not even json", &a));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "true");
}

TEST_F(DispatchTest, PluginCallsPassTheCheckPointFirst) {
  Answer a;
  // The start-up access check allows no echo command, allows the event area's listen to a local
  // caller but not to a remote one, and refuses the app's own command to a remote caller.
  app->dispatch(call(app, "plugin:echo|ping", "{}", &a));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"Command plugin:echo|ping not allowed by ACL\"");

  Answer listen;
  app->dispatch(call(app, "plugin:event|listen", R"({"event":"menu://command"})", &listen));
  EXPECT_TRUE(listen.ok) << listen.json;

  Answer remote;
  app->dispatch(
      call(app, "plugin:event|listen", R"({"event":"menu://command"})", &remote, Origin::Remote));
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(remote.json, "\"Command plugin:event|listen not allowed by ACL\"");

  Answer own_remote;
  app->dispatch(call(app, "hello", "{}", &own_remote, Origin::Remote));
  EXPECT_FALSE(own_remote.ok);
}

TEST_F(DispatchTest, EmitReachesListenersOfTheTargetOnly) {
  Answer any, main_only, other, app_only;
  app->dispatch(call(app, "plugin:event|listen", R"({"event":"mcp://request"})", &any));
  app->dispatch(call(app, "plugin:event|listen",
                     R"({"event":"mcp://request","target":{"kind":"Window","label":"main"}})",
                     &main_only));
  app->dispatch(call(app, "plugin:event|listen",
                     R"({"event":"mcp://request","target":{"kind":"Window","label":"other"}})",
                     &other));
  app->dispatch(call(app, "plugin:event|listen",
                     R"({"event":"mcp://request","target":{"kind":"App"}})", &app_only));
  ASSERT_TRUE(any.ok && main_only.ok && other.ok && app_only.ok);

  // Of the four listeners, any and main_only match a window "main" target, while other names
  // another window and app_only wants the App target. Two deliveries therefore arrive, in the
  // order the listeners were added.
  ASSERT_TRUE(app->emit_to("main", "mcp://request", R"({"id":0,"body":""})").ok());
  EXPECT_TRUE(host.delivered.empty());  // posted, not yet run on the main thread
  host.drain();
  ASSERT_EQ(host.delivered.size(), 2u);
  // A listen answers with the listener id as JSON, so its text equals the delivered id written in
  // decimal.
  EXPECT_EQ(std::to_string(host.delivered[0].listener), any.json);
  EXPECT_EQ(std::to_string(host.delivered[1].listener), main_only.json);
  EXPECT_EQ(host.delivered[0].payload, R"({"id":0,"body":""})");

  Answer un;
  // With the untargeted listener removed, only main_only hears the next emit.
  app->dispatch(call(app, "plugin:event|unlisten",
                     R"({"event":"mcp://request","eventId":)" + any.json + "}", &un));
  EXPECT_TRUE(un.ok);
  host.delivered.clear();
  ASSERT_TRUE(app->emit_to("main", "mcp://request", "1").ok());
  host.drain();
  EXPECT_EQ(host.delivered.size(), 1u);

  // Emitting an event nobody listens for still succeeds. Once the host is closed, posting to the
  // main thread fails and emit_to reports it.
  EXPECT_TRUE(app->emit_to("main", "no-listener", "1").ok());
  host.close();
  EXPECT_FALSE(app->emit_to("main", "mcp://request", "1").ok());
}

TEST(Responder, DroppedUnansweredStillSettlesTheCall) {
  Answer a;
  {
    // Destroyed without a send, the responder answers with a failure by itself.
    Responder r([&](Reply reply) { a = Answer{reply.ok, reply.json, true}; });
  }
  EXPECT_TRUE(a.set);
  EXPECT_FALSE(a.ok);
}

TEST_F(DispatchTest, DocumentGoneReachesEveryListenerInOrderButNotForTheUnknownDocument) {
  std::vector<std::string> heard;
  app->on_document_gone([&](std::uint64_t id) { heard.push_back("a" + std::to_string(id)); });
  app->on_document_gone([&](std::uint64_t id) { heard.push_back("b" + std::to_string(id)); });
  app->document_gone(7);
  app->document_gone(0);  // no document known: nothing to release
  EXPECT_EQ(heard, (std::vector<std::string>{"a7", "b7"}));
}

// Lets every call through, for the event area's commands the start-up gate does not allow.
class OpenGate final : public AccessGate {
 public:
  Result<Grant> check_plugin_command(std::string_view, const Caller&) const override {
    return Grant{};
  }
  Result<void> check_own_command(std::string_view, const Caller&) const override { return {}; }
  Result<void> add_capability(std::string_view) override { return {}; }
};

// A plain array that crossed as bytes ahead of the call is emitted as the array it stands for.
TEST(EventArea, AnEmittedPayloadThatCameAsBytesIsThePlainArray) {
  Context ctx;
  ctx.access = std::make_shared<OpenGate>();
  // No plugin is added, yet the event area's commands still answer.
  auto built = Builder().build(std::move(ctx), Paths("com.example", std::nullopt));
  ASSERT_TRUE(built.ok());
  auto app = built->app;
  testing::FakeHost host;
  app->attach_host(&host);
  Answer listen, emitted;
  app->dispatch(call(app, "plugin:event|listen", R"({"event":"e"})", &listen));
  ASSERT_TRUE(listen.ok) << listen.json;
  // {"$tlPlain":0} names byte argument 0 by position. Its bytes 1, 2, 255 are then delivered as
  // the JSON array [1,2,255].
  auto inv = call(app, "plugin:event|emit", R"({"event":"e","payload":{"$tlPlain":0}})", &emitted);
  inv.byte_args = std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
      std::vector<std::vector<std::uint8_t>>{{1, 2, 255}});
  app->dispatch(std::move(inv));
  EXPECT_TRUE(emitted.ok) << emitted.json;
  host.drain();
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].payload, "[1,2,255]");
  // This plain test has no fixture TearDown, so it stops the runtime's threads itself.
  app->runtime().shutdown();
}

}  // namespace
}  // namespace tl::fw
