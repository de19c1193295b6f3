// The four commands as the page calls them, with the real emitter raising "mcp://request".
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "mcp_pipe/mcp_pipe_state.hpp"
#include "raw_client.hpp"
#include "support/command_harness.hpp"

namespace tl::desktop {
namespace {

using testing::RawClient;

// Each test drives a real app built around one McpPipe, calling the commands by name through
// testing::invoke and reading emitted events from a FakeHost instead of a window.
class McpCommands : public ::testing::Test {
 protected:
  // The pipe is handed to manage before build so that the built app's commands act on this same
  // object; attach_host routes emitted events into host.delivered.
  void SetUp() override {
    fw::Builder b;
    b.manage(pipe);
    auto built = b.build(fw::Context{}, fw::Paths("com.tessaloume.app", std::nullopt));
    ASSERT_TRUE(built.ok());
    app = built->app;
    app->attach_host(&host);
  }
  void TearDown() override {
    // The endpoint is stopped through its own command before the runtime shuts down, so a test
    // that left it running ends the same way as one that never started it.
    testing::invoke(app, "mcp_pipe_stop", "{}");
    app->runtime().shutdown();
  }
  // A command that gives no answer fails the current check with the command's name and yields a
  // default Answer, so the test still goes on to its later checks.
  testing::Answer call(const std::string& name, const std::string& args) {
    auto a = testing::invoke(app, name, args)->wait();
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or(testing::Answer{});
  }
  // Runs main-thread work until a delivered event shows up.
  std::optional<fw::testing::FakeHost::Delivered> next_event() {
    // 500 rounds of 10 ms give about five seconds. Each round first drains queued main-thread
    // work, because delivery to the host happens there, and delivered_seen makes each event come
    // back only once.
    for (int i = 0; i < 500; ++i) {
      host.drain();
      if (delivered_seen < host.delivered.size()) return host.delivered[delivered_seen++];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  std::shared_ptr<McpPipe> pipe = std::make_shared<McpPipe>();
  fw::testing::FakeHost host;
  std::shared_ptr<fw::App> app;
  std::size_t delivered_seen = 0;
};

TEST_F(McpCommands, ArgumentErrorsLeaveTheRunningEndpointAlone) {
  auto started = call("mcp_pipe_start", R"({"port":0})");
  ASSERT_TRUE(started.ok) << started.json;
  // With port 0 the system picks the port, and the answer's JSON is that bare number, so its text
  // parses directly.
  const auto port = std::stoi(started.json);
  struct Case {
    std::string command, args, error_prefix;
  } cases[] = {
      {"mcp_pipe_start", "{}",
       "invalid args `port` for command `mcp_pipe_start`: command mcp_pipe_start missing required "
       "key port"},
      {"mcp_pipe_start", R"({"port":65536})", "invalid args `port` for command `mcp_pipe_start`: "},
      {"mcp_pipe_start", R"({"port":-1})", "invalid args `port` for command `mcp_pipe_start`: "},
      {"mcp_pipe_start", R"({"port":1.5})", "invalid args `port` for command `mcp_pipe_start`: "},
      {"mcp_pipe_start", R"({"port":"47831"})",
       "invalid args `port` for command `mcp_pipe_start`: "},
      {"mcp_respond", R"({"body":"x"})",
       "invalid args `id` for command `mcp_respond`: command mcp_respond missing required key id"},
      {"mcp_respond", R"({"id":-3,"body":"x"})", "invalid args `id` for command `mcp_respond`: "},
      {"mcp_respond", R"({"id":1,"body":5})", "invalid args `body` for command `mcp_respond`: "},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.args;
    auto text = nlohmann::json::parse(a.json).get<std::string>();
    // rfind from position 0 can only match at the start, so this checks that the error text begins
    // with the expected prefix.
    EXPECT_EQ(text.rfind(c.error_prefix, 0), 0u) << text;
  }
  // After all the refused calls the port is unchanged: a failed argument check neither stops nor
  // restarts the running endpoint.
  EXPECT_EQ(call("mcp_pipe_port", "{}").json, std::to_string(port));
}

TEST_F(McpCommands, RequestReachesThePageAndItsAnswerTheAgent) {
  // Without a listener on the main window for this event, the emitter has nowhere to deliver the
  // request.
  app->listeners().add("main", "mcp://request", fw::EventTarget{});
  auto started = call("mcp_pipe_start", R"({"port":0})");
  ASSERT_TRUE(started.ok) << started.json;
  const auto port = static_cast<std::uint16_t>(std::stoi(started.json));
  EXPECT_EQ(call("mcp_pipe_port", "{}").json, started.json);

  RawClient agent(port);
  agent.send(testing::mcp_post(port, "{\"m\":\"a\\b\"}\n"));
  auto event = next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "mcp://request");
  // The first request takes id 0, and the body's backslash and newline arrive escaped inside the
  // JSON string payload.
  EXPECT_EQ(event->payload, R"({"id":0,"body":"{\"m\":\"a\\b\"}\n"})");
  EXPECT_TRUE(call("mcp_respond", R"({"id":0,"body":"{\"ok\":true}"})").ok);
  auto r = agent.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"ok":true})");

  agent.send(testing::mcp_post(port, "note"));
  ASSERT_TRUE(next_event());
  auto answered = call("mcp_respond", R"({"id":1})");  // no "body": no text
  EXPECT_EQ(answered.json, "null");
  r = agent.read_response();
  ASSERT_TRUE(r);
  // An answer without text reaches the agent as 202.
  EXPECT_EQ(r->status, 202);
  // An id with no waiting entry is answered null, just like a real one, and is not an error.
  EXPECT_EQ(call("mcp_respond", R"({"id":12345,"body":"x"})").json, "null");

  EXPECT_EQ(call("mcp_pipe_stop", "{}").json, "null");
  EXPECT_EQ(call("mcp_pipe_port", "{}").json, "null");
}

TEST_F(McpCommands, WindowThatTakesNoEventsGives503) {
  app->listeners().add("main", "mcp://request", fw::EventTarget{});
  auto started = call("mcp_pipe_start", R"({"port":0})");
  ASSERT_TRUE(started.ok);
  const auto port = static_cast<std::uint16_t>(std::stoi(started.json));
  // Once the host is closed the window takes no events, so the hand-off fails and the agent gets
  // 503.
  host.close();
  RawClient agent(port);
  agent.send(testing::mcp_post(port, "x"));
  auto r = agent.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "Tessaloume's window is not ready");
}

TEST_F(McpCommands, PortInUseIsTheStartsError) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto taken = other.local_endpoint().port();
  auto a = call("mcp_pipe_start", "{\"port\":" + std::to_string(taken) + "}");
  EXPECT_FALSE(a.ok);
  // The error is a JSON string that names the taken port.
  EXPECT_EQ(a.json, "\"port " + std::to_string(taken) + " is in use by another program\"");
}

}  // namespace
}  // namespace tl::desktop
