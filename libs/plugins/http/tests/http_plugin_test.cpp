/*
 * Drives the http plugin end to end against a local HTTPS server. The fixture builds an app in
 * which the resources plugin and the http plugin share one ResourceTable, grants the caller the
 * server's base, and wraps the fetch, fetch_send and fetch_read_body calls. The ids follow a fixed
 * order: fetch makes a request id, fetch_send spends it and answers a response id, and the empty
 * piece that ends the body spends that one. The tests cover head and body, refusals made before
 * any connection, redirects, streaming memory, cancellation, ids per document, closing through the
 * resources plugin, and argument errors.
 */
#include "tl/plugins/http/http_plugin.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "tl/fw/app.hpp"
#include "tl/fw/args_budget.hpp"
#include "tl/fw/testing/plugin_caller.hpp"
#include "tl/plugins/http/testing/https_server.hpp"
#include "tl/plugins/resources_plugin.hpp"

namespace tl::plugins::http {
namespace {

using fw::testing::Answer;
using fw::testing::PluginCaller;

// Reads VmHWM, the process's peak resident size in KiB, from Linux /proc; it answers 0 when the
// line is missing.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// `extra` is spliced in after `headers`, inside clientConfig, so it must begin with a comma, as in
// `,"redirect":"manual"`; `url` is pasted in without escaping.
std::string config(const std::string& url, const std::string& extra = "") {
  return R"({"clientConfig":{"method":"GET","url":")" + url + R"(","headers":[["X-Who","test"]])" +
         extra + "}}";
}

class HttpPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    fw::Builder b;
    b.plugin(make_resources_plugin(resources));
    // Both plugins get the same table, which lets the tests count ids and lets the resources
    // `close` free requests and responses.
    b.plugin(make_http_plugin(std::make_shared<Client>(), resources));
    auto built = b.build(fw::Context{}, fw::Paths("com.example", std::nullopt));
    ASSERT_TRUE(built.ok());
    app = built->app;
    plugin = app->plugin("http");
    caller = std::make_unique<PluginCaller>(app, *plugin);
    closer = std::make_unique<PluginCaller>(app, *app->plugin("resources"));
    caller->grant.command_allow = {{{"url", server.base() + "/*"}}};
  }
  // Runs before the fixture's members, the server among them, are destroyed.
  void TearDown() override { app->runtime().shutdown(); }

  std::uint64_t request(const std::string& path, const std::string& extra = "") {
    auto a = caller->wait("fetch", config(server.base() + path, extra));
    EXPECT_TRUE(a.ok) << a.json;
    // 0 stands for a failed fetch; the EXPECT above already records why.
    return a.ok ? a.value().get<std::uint64_t>() : 0;
  }
  Answer send(std::uint64_t rid) {
    return caller->wait("fetch_send", R"({"rid":)" + std::to_string(rid) + "}");
  }
  // Reads the body to its end with two reads in flight, as the page does; answers the byte count
  // and feeds each piece to `seen` in the order the reads were asked.
  template <class F>
  std::uint64_t read_all(std::uint64_t rid, F&& seen) {
    std::deque<std::future<Answer>> ahead;
    auto ask = [&] {
      ahead.push_back(caller->call("fetch_read_body", R"({"rid":)" + std::to_string(rid) + "}"));
    };
    // Two reads are asked before the first answers, which is the most the plugin lets wait at
    // once.
    ask();
    ask();
    std::uint64_t total = 0;
    for (;;) {
      if (ahead.front().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "a body read got no answer";
        return total;
      }
      auto a = ahead.front().get();
      ahead.pop_front();
      EXPECT_TRUE(a.ok) << a.json;
      // An error, an answer that is not bytes, or an empty piece ends the loop; the empty piece is
      // the body's end.
      if (!a.ok || !a.bytes || a.bytes->empty()) {
        // The read still out answers too (the end again, or the id already spent).
        for (auto& f : ahead) f.wait_for(std::chrono::seconds(20));
        return total;
      }
      seen(*a.bytes, total);
      total += a.bytes->size();
      // Each answer taken is replaced by one new read, so two stay in flight.
      ask();
    }
  }

  Answer close(const std::string& rid) { return closer->wait("close", R"({"rid":)" + rid + "}"); }

  testing::HttpsServer server;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<fw::App> app;
  fw::Plugin* plugin = nullptr;
  std::unique_ptr<PluginCaller> caller, closer;
};

TEST_F(HttpPluginTest, AnAllowedAddressAnswersHeadAndBody) {
  auto head = send(request("/hello"));
  ASSERT_TRUE(head.ok) << head.json;
  auto v = head.value();
  EXPECT_EQ(v["status"], 200);
  EXPECT_EQ(v["statusText"], "OK");
  EXPECT_EQ(v["url"], server.base() + "/hello");
  // The headers come as an array of [name, value] pairs; the test looks for the pair the server
  // adds.
  EXPECT_NE(v["headers"].dump().find(R"(["X-Test","1"])"), std::string::npos) << v["headers"];
  std::string body;
  read_all(v["rid"], [&](const auto& piece, auto) { body.append(piece.begin(), piece.end()); });
  EXPECT_EQ(body, "hello world");
  EXPECT_EQ(resources->size(), 0u) << "the ids are spent once the body ended";
}

TEST_F(HttpPluginTest, ABodyTravelsBothWays) {
  // POST with a byte-array body; the echo must hand back the same bytes.
  auto rid = request("/echo", R"(,"method":"POST","data":{"$tlBytes":"AAEC/w=="})");
  auto head = send(rid);
  ASSERT_TRUE(head.ok) << head.json;
  std::vector<std::uint8_t> body;
  read_all(head.value()["rid"],
           [&](const auto& p, auto) { body.insert(body.end(), p.begin(), p.end()); });
  EXPECT_EQ(body, (std::vector<std::uint8_t>{0, 1, 2, 255}));
}

TEST_F(HttpPluginTest, AddressesOutsideTheScopeAreRefusedBeforeAnyConnection) {
  std::string port = std::to_string(server.port());
  for (std::string url : {
           "http://localhost:" + port + "/hello",           // plain HTTP
           "https://localhost.evil.invalid:" + port + "/",  // look-alike host
           "https://127.0.0.1:" + port + "/hello",          // same server, another host name
           "https://localhost:" + port + "0/hello",         // another port
           "https://localhost:" + port + "@127.0.0.1:" + port + "/hello",  // user-info trick
       }) {
    // fetch itself refuses each URL, before anything is sent, and the message quotes the URL
    // exactly as given.
    auto a = caller->wait("fetch", config(url));
    ASSERT_FALSE(a.ok) << url;
    EXPECT_EQ(a.text(), "url not allowed on the configured scope: " + url);
  }
  // The pause gives any stray connection time to appear in the server's log.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.log(), "") << "nothing reached the server";
}

TEST_F(HttpPluginTest, RedirectsAreFollowedOnlyWithinTheScope) {
  auto inside = send(request("/redirect?to=/hello"));
  ASSERT_TRUE(inside.ok) << inside.json;
  EXPECT_EQ(inside.value()["url"], server.base() + "/hello");
  read_all(inside.value()["rid"], [](auto&, auto) {});

  std::string outside = "https://127.0.0.1:" + std::to_string(server.port()) + "/hello";
  auto refused = send(request("/redirect?to=" + outside));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(), "url not allowed on the configured scope: " + outside);
  EXPECT_EQ(server.log().find("CONNECT\nGET /hello\nCONNECT\nGET /redirect"), std::string::npos);
  auto log = server.log();
  // The last GET in the log is the redirect itself, so the target outside the scope was refused
  // before it was requested.
  EXPECT_EQ(log.substr(log.rfind("GET ")), "GET /redirect?to=" + outside + "\n")
      << "the target outside the scope was never requested";

  // With "error" a redirect fails the send; with "manual" the 302 itself is answered as the head.
  auto error_mode = send(request("/redirect?to=/hello", R"(,"redirect":"error")"));
  EXPECT_FALSE(error_mode.ok);
  auto manual = send(request("/redirect?to=/hello", R"(,"redirect":"manual")"));
  ASSERT_TRUE(manual.ok) << manual.json;
  EXPECT_EQ(manual.value()["status"], 302);
}

TEST_F(HttpPluginTest, A64MiBBodyIsStreamedWithoutGrowingMemory) {
  // 64 << 20 is 67,108,864 bytes.
  constexpr std::uint64_t kSize = 64u << 20;
  auto head = send(request("/bytes/" + std::to_string(kSize)));
  ASSERT_TRUE(head.ok) << head.json;
  // Taken after the head has arrived, so only reading the body moves the peak.
  long before = peak_rss_kib();
  bool pattern_ok = true;
  auto total = read_all(head.value()["rid"], [&](const auto& piece, std::uint64_t at) {
    // The test samples every 4093rd byte. The server's byte at offset n is n mod 256, and `at`
    // carries the offset across pieces: offset 300 must hold 44.
    for (std::size_t i = 0; i < piece.size(); i += 4093)
      if (piece[i] != static_cast<std::uint8_t>((at + i) % 256)) pattern_ok = false;
  });
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(pattern_ok);
  // The client buffers at most 8 MiB and a read hands on at most 4 MiB.
  EXPECT_LT(peak_rss_kib() - before, 24 * 1024);
}

TEST_F(HttpPluginTest, CancellingABodyEndsThePendingReads) {
  // The server sends 65536 bytes of this 10 MiB body and then stalls, so reads past that point
  // must wait.
  auto head = send(request("/stall/" + std::to_string(10u << 20)));
  ASSERT_TRUE(head.ok) << head.json;
  std::string rid = head.value()["rid"].dump();
  std::uint64_t got = 0;
  while (got < 65536) {
    auto a = caller->wait("fetch_read_body", R"({"rid":)" + rid + "}");
    ASSERT_TRUE(a.ok && a.bytes && !a.bytes->empty()) << a.json;
    got += a.bytes->size();
  }
  // Two reads may wait for bytes at once; a third is refused and spoils neither.
  auto first = caller->call("fetch_read_body", R"({"rid":)" + rid + "}");
  auto second = caller->call("fetch_read_body", R"({"rid":)" + rid + "}");
  // The server has stalled, so the first read is still waiting after 200 ms.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto third = caller->wait("fetch_read_body", R"({"rid":)" + rid + "}");
  EXPECT_FALSE(third.ok);
  EXPECT_EQ(third.text(), "too many reads of this body are pending");
  // The cancel answers ok, both waiting reads then fail with the cancel text, and the response id
  // is gone.
  EXPECT_TRUE(caller->wait("fetch_cancel_body", R"({"rid":)" + rid + "}").ok);
  for (auto* pending : {&first, &second}) {
    ASSERT_EQ(pending->wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto a = pending->get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "request cancelled");
  }
  EXPECT_EQ(resources->size(), 0u);
}

TEST_F(HttpPluginTest, AServerThatNeverAnswersHoldsUpNothingElse) {
  // Sent with call() rather than the send helper, which would block on a server that never
  // answers.
  auto hanging_rid = request("/hang");
  auto hanging = caller->call("fetch_send", R"({"rid":)" + std::to_string(hanging_rid) + "}");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    auto head = send(request("/hello"));
    ASSERT_TRUE(head.ok) << head.json;
    read_all(head.value()["rid"], [](auto&, auto) {});
  }
  // Three complete requests in under 5 s show that the hanging send holds up neither the client
  // nor the command handling.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_TRUE(caller->wait("fetch_cancel", R"({"rid":)" + std::to_string(hanging_rid) + "}").ok);
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(hanging.get().text(), "request cancelled");
}

TEST_F(HttpPluginTest, ADocumentsIdsAreItsOwnAndGoWithIt) {
  auto rid = request("/stall/1000000");
  auto head = send(rid);
  ASSERT_TRUE(head.ok);
  std::string response = head.value()["rid"].dump();
  // Ids are looked up per document, so the same id is unknown to document 2.
  caller->document = 2;
  auto other = caller->wait("fetch_read_body", R"({"rid":)" + response + "}");
  EXPECT_EQ(other.text(), "resource not found: " + response);
  caller->document = 1;
  auto reading = caller->call("fetch_read_body", R"({"rid":)" + response + "}");
  auto hanging = caller->call("fetch_send", R"({"rid":)" + std::to_string(request("/hang")) + "}");
  request("/hello");
  // Three ids remain: the response being read, the hanging request, and the unsent /hello request.
  EXPECT_EQ(resources->size(), 3u);
  // Dropping the document frees all three ids and aborts their transfers, so the pending read and
  // the pending send both answer.
  app->document_gone(1);
  EXPECT_EQ(resources->size(), 0u);
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(hanging.get().text(), "request cancelled");
}

// Requests and responses share the ids of every other resource of the page, so the resources
// area's close frees them, aborting what is in flight; the http commands touch no other kind.
TEST_F(HttpPluginTest, ResourcesCloseFreesRequestsAndResponses) {
  auto unsent = std::to_string(request("/hello"));
  EXPECT_TRUE(close(unsent).ok);
  // Once closed, an unsent request is unknown to both send and a second close.
  EXPECT_EQ(send(std::stoull(unsent)).text(), "resource not found: " + unsent);
  EXPECT_EQ(close(unsent).text(), "resource not found: " + unsent);

  auto hanging_rid = std::to_string(request("/hang"));
  auto hanging = caller->call("fetch_send", R"({"rid":)" + hanging_rid + "}");
  EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(close(hanging_rid).ok);
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(hanging.get().text(), "request cancelled");

  auto head = send(request("/stall/" + std::to_string(10u << 20)));
  ASSERT_TRUE(head.ok) << head.json;
  std::string response = head.value()["rid"].dump();
  // This drains the 65536 bytes the server sends before it stalls, so the next read has to wait.
  for (std::uint64_t got = 0; got < 65536;) {  // what the server sends before it stalls
    auto a = caller->wait("fetch_read_body", R"({"rid":)" + response + "}");
    ASSERT_TRUE(a.ok && a.bytes && !a.bytes->empty()) << a.json;
    got += a.bytes->size();
  }
  auto reading = caller->call("fetch_read_body", R"({"rid":)" + response + "}");
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(close(response).ok);
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(reading.get().text(), "request cancelled");
  EXPECT_EQ(caller->wait("fetch_read_body", R"({"rid":)" + response + "}").text(),
            "resource not found: " + response);
  EXPECT_EQ(resources->size(), 0u);

  // Another kind of resource (a file handle, an image) is neither sent, read nor cancelled here.
  struct Other final : Resource {
    Other() : Resource(ResourceKind::File) {}
  };
  // A File-kind resource in the same table and document; the http commands must refuse it or leave
  // it alone.
  auto foreign =
      std::to_string(resources->add(caller->document, std::make_shared<Other>()).value());
  EXPECT_EQ(send(std::stoull(foreign)).text(), "resource not found: " + foreign);
  EXPECT_EQ(caller->wait("fetch_read_body", R"({"rid":)" + foreign + "}").text(),
            "resource not found: " + foreign);
  // Cancelling an id of another kind answers ok but closes nothing, since cancel acts only on a
  // Request or a Response it finds.
  for (const char* command : {"fetch_cancel", "fetch_cancel_body"})
    EXPECT_TRUE(caller->wait(command, R"({"rid":)" + foreign + "}").ok) << command;
  EXPECT_EQ(resources->size(), 1u) << "the other resource stays";
}

TEST_F(HttpPluginTest, MalformedConfigsAreClearErrors) {
  // An array of 300,001 numbers, so the argument budget refuses it before the type of `headers` is
  // checked.
  std::string headers_of_numbers = R"({"clientConfig":{"url":"https://x/","headers":[0)";
  for (int i = 0; i < 300'000; ++i) headers_of_numbers += ",0";
  headers_of_numbers += "]}}";
  struct Case {
    std::string args, error;
  } cases[] = {
      {R"({})",
       "invalid args `clientConfig` for command `fetch`: command fetch missing required key "
       "clientConfig"},
      {R"({"clientConfig":{"url":5}})",
       "invalid args `clientConfig` for command `fetch`: `url` must be a string"},
      {R"({"clientConfig":{"url":"https://x/","headers":[["A\r\nB","v"]]}})",
       "invalid args `clientConfig` for command `fetch`: invalid header name: A\r\nB"},
      {R"({"clientConfig":{"url":"https://x/","redirect":"sometimes"}})",
       "invalid args `clientConfig` for command `fetch`: `redirect` must be \"follow\", \"error\" "
       "or \"manual\""},
      // Each number would be a value of its own before the member's type is even looked at.
      {headers_of_numbers, "invalid args `clientConfig` for command `fetch`: " +
                               fw::ArgsBudget(headers_of_numbers.size()).refusal()},
  };
  for (const auto& c : cases) {
    auto a = caller->wait("fetch", c.args);
    ASSERT_FALSE(a.ok) << c.args;
    // Every error carries the prefix that names the argument and the command.
    EXPECT_EQ(a.text(), c.error);
  }
}

}  // namespace
}  // namespace tl::plugins::http
