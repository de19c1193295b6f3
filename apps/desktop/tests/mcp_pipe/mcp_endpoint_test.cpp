// Admission and answers through a real socket against the real server.
#include <gtest/gtest.h>

#include "endpoint_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::FakePage;
using testing::http_request;
using testing::RawClient;
using testing::RawResponse;

// Admission reuses EndpointTest, which starts the endpoint and supplies port, pipe, page, host(),
// post() and exchange(); it adds nothing of its own.
class Admission : public testing::EndpointTest {};

TEST_F(Admission, RefusalsThroughTheServer) {
  const std::string h = "Host: " + host();
  const std::string p = std::to_string(port);
  // The target must be exactly /mcp, so a trailing slash, another case, a doubled slash or a
  // percent-encoded letter all give 404, and the /x case shows a bad path is reported even when
  // Host and Origin are wrong too. Host must carry the port exactly: no leading zero, trailing
  // dot, IPv6 literal or stray byte. Any Origin, even empty, is refused. The method must be POST
  // in upper case. The body must be valid UTF-8, which rules out surrogate encodings, overlong
  // forms and cut-off sequences.
  struct Case {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {http_request("POST /mcp/ HTTP/1.1", {h, "Content-Length: 0"}), 404,
       "not found: the endpoint is /mcp"},
      {http_request("POST /MCP HTTP/1.1", {h, "Content-Length: 0"}), 404,
       "not found: the endpoint is /mcp"},
      {http_request("POST //mcp HTTP/1.1", {h, "Content-Length: 0"}), 404,
       "not found: the endpoint is /mcp"},
      {http_request("POST /%6Dcp HTTP/1.1", {h, "Content-Length: 0"}), 404,
       "not found: the endpoint is /mcp"},
      {http_request("OPTIONS * HTTP/1.1", {h}), 404, "not found: the endpoint is /mcp"},
      {http_request("POST /x HTTP/1.1", {"Host: evil:1", "Origin: null"}), 404,
       "not found: the endpoint is /mcp"},
      {http_request("POST /mcp HTTP/1.1", {"Content-Length: 0"}), 403, "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.0", {"Content-Length: 0"}), 403, "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {"Host: localhost", "Content-Length: 0"}), 403,
       "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {"Host: localhost:0" + p, "Content-Length: 0"}), 403,
       "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {"Host: [::1]:" + p, "Content-Length: 0"}), 403,
       "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {"Host: localhost:" + p + ".", "Content-Length: 0"}), 403,
       "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {"Host: localhost:" + p + "\x80", "Content-Length: 0"}),
       403, "forbidden: wrong Host"},
      {http_request("POST /mcp HTTP/1.1", {h, "Origin: null", "Content-Length: 0"}), 403,
       "forbidden: requests from web pages are not accepted"},
      {http_request("POST /mcp HTTP/1.1", {h, "Origin:", "Content-Length: 0"}), 403,
       "forbidden: requests from web pages are not accepted"},
      {http_request("POST /mcp HTTP/1.1",
                    {h, "Origin: http://localhost:" + p, "Content-Length: 0"}),
       403, "forbidden: requests from web pages are not accepted"},
      {http_request("GET /mcp HTTP/1.1", {h, "Accept: text/event-stream"}), 405,
       "this server answers POST only (no event stream)"},
      {http_request("DELETE /mcp HTTP/1.1", {h}), 405,
       "this server answers POST only (no event stream)"},
      {http_request("PUT /mcp HTTP/1.1", {h, "Content-Length: 0"}), 405,
       "this server answers POST only (no event stream)"},
      {http_request("OPTIONS /mcp HTTP/1.1", {h}), 405,
       "this server answers POST only (no event stream)"},
      {http_request("post /mcp HTTP/1.1", {h, "Content-Length: 0"}), 405,
       "this server answers POST only (no event stream)"},
      {post("\xFF"), 400, "the body is not UTF-8"},
      {post("\xED\xA0\x80"), 400, "the body is not UTF-8"},
      {post("\xC0\x80"), 400, "the body is not UTF-8"},
      {post("abc\xE2\x82"), 400, "the body is not UTF-8"},
  };
  // Every refusal, whatever its status, is plain UTF-8 text, and a 405 also names the one allowed
  // method.
  for (const auto& c : cases) {
    auto r = exchange(c.request);
    ASSERT_TRUE(r.has_value()) << c.request;
    EXPECT_EQ(r->status, c.status) << c.request;
    EXPECT_EQ(r->body, c.body) << c.request;
    EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8") << c.request;
    if (c.status == 405) {
      EXPECT_EQ(r->header("allow"), "POST");
    }
  }
  // No refused request took an id or reached the page.
  EXPECT_TRUE(page.events().empty());
  // Refusal comes before an id is taken or an entry is recorded, so the counter is still 0 and
  // nothing waits.
  EXPECT_EQ(pipe->next_id->load(), 0u);
  EXPECT_EQ(pipe->pending->size(), 0u);
}

TEST_F(Admission, AHeadThatNamesTwoAuthoritiesIsABadRequest) {
  // A proxy or another server in front could go by the other one.
  const std::string good = "127.0.0.1:" + std::to_string(port);
  const std::string other = "localhost:" + std::to_string(port);
  const std::string requests[] = {
      http_request("POST /mcp HTTP/1.1", {"Host: " + good, "Host: evil:1", "Content-Length: 0"}),
      http_request("POST /mcp HTTP/1.1", {"Host: evil:1", "Host: " + good, "Content-Length: 0"}),
      http_request("POST /mcp HTTP/1.1", {"Host: " + good, "Host: " + good, "Content-Length: 0"}),
      http_request("POST /x HTTP/1.1", {"Host: " + good, "Host: " + good}),
      http_request("POST http://evil:1/mcp HTTP/1.1", {"Host: " + good, "Content-Length: 0"}),
      http_request("POST http://" + good + "/mcp HTTP/1.1", {"Host: evil:1", "Content-Length: 0"}),
      http_request("POST http://" + other + "/mcp HTTP/1.1",
                   {"Host: " + good, "Content-Length: 0"}),
      http_request("POST http://user@" + good + "/mcp HTTP/1.1",
                   {"Host: " + good, "Content-Length: 0"}),
      http_request("POST http://" + good + "/mcp HTTP/1.0", {"Content-Length: 0"}),
  };
  for (const auto& request : requests) {
    auto r = exchange(request);
    ASSERT_TRUE(r.has_value()) << request;
    EXPECT_EQ(r->status, 400) << request;
    // Unlike the refusals above, these come with an empty body and close the connection.
    EXPECT_EQ(r->body, "") << request;
    EXPECT_EQ(r->header("connection"), "close") << request;
  }
  EXPECT_TRUE(page.events().empty());
  EXPECT_EQ(pipe->next_id->load(), 0u);
}

// HEAD is refused like the other non-POST methods. 47 is the length of the 405 text "this server
// answers POST only (no event stream)", which is sent as the length while the body itself is left
// out.
TEST_F(Admission, HeadGetsTheLengthButNoBody) {
  RawClient c(port);
  c.send(http_request("HEAD /mcp HTTP/1.1", {"Host: " + host()}));
  // head_request tells the reader not to wait for the body that Content-Length announces.
  auto r = c.read_response(/*head_request=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->header("content-length"), "47");
  page.set_mode(FakePage::Mode::Echo);
  c.send(post("x"));  // still the same connection: no stray body bytes came before this answer
  auto next = c.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

// Accepted variations: a query string after /mcp, Host in any case, an absolute-form target whose
// authority matches Host with scheme and name in any case, any Content-Type, no length at all, a
// byte-order mark or a NUL byte in the body, and chunked framing whose pieces are joined while the
// extension and trailer are dropped.
TEST_F(Admission, AdmittedRequestsReachThePageUnchanged) {
  page.set_mode(FakePage::Mode::Echo);
  const std::string p = std::to_string(port);
  struct Case {
    std::string request, body;
  } cases[] = {
      {http_request("POST /mcp?x=1 HTTP/1.1", {"Host: localhost:" + p, "Content-Length: 2"}, "{}"),
       "{}"},
      {http_request("POST /mcp HTTP/1.1", {"Host: LOCALHOST:" + p, "Content-Length: 0"}), ""},
      {http_request("POST http://127.0.0.1:" + p + "/mcp HTTP/1.1",
                    {"Host: 127.0.0.1:" + p, "Content-Length: 3"}, "abc"),
       "abc"},
      {http_request("POST HTTP://LocalHost:" + p + "/mcp HTTP/1.1",
                    {"Host: localhost:" + p, "Content-Length: 1"}, "1"),
       "1"},
      {http_request("POST /mcp HTTP/1.1",
                    {"Host: " + host(), "Content-Type: image/png", "Content-Length: 8"},
                    "not json"),
       "not json"},
      {http_request("POST /mcp HTTP/1.1", {"Host: " + host()}), ""},  // no length: empty body
      {post("\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}"},
      {post(std::string("a\0b", 3)), std::string("a\0b", 3)},
      {http_request("POST /mcp HTTP/1.1", {"Host: " + host(), "Transfer-Encoding: chunked"},
                    "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n"),
       "abcde"},
  };
  // n counts the requests sent so far, so waiting for n events makes the page's last event this
  // case's request.
  std::size_t n = 0;
  for (const auto& c : cases) {
    auto r = exchange(c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->status, 200) << c.request;
    // An admitted request's answer is labelled JSON whatever it carries.
    EXPECT_EQ(r->header("content-type"), "application/json");
    EXPECT_EQ(r->body, c.body);
    auto events = page.wait_events(++n);
    ASSERT_EQ(events.size(), n);
    EXPECT_EQ(events.back().body, c.body);
  }
}

// The limit is inclusive: exactly kMcpBodyLimit bytes passes, and one byte more gives 413 with the
// standard reason phrase.
TEST_F(Admission, BodyLimitCountsDecodedBytes) {
  page.set_mode(FakePage::Mode::Echo);
  const std::string exact(kMcpBodyLimit, 'a');
  auto ok = exchange(post(exact));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body.size(), kMcpBodyLimit);

  auto over = exchange(post(exact + "a"));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, "the body is over 4 MB");
  EXPECT_EQ(over->status_line, "HTTP/1.1 413 Payload Too Large");

  // Chunk sizes adding up to exactly the limit pass; the framing bytes do not count.
  std::string chunked;
  // Each chunk's size line "100000" is hex for 1,048,576, the piece length. kMcpBodyLimit /
  // piece.size() pieces fill the limit exactly, while the size lines, CRLFs and the final zero
  // chunk push the bytes on the wire past it.
  const std::string piece(1 << 20, 'b');
  for (std::size_t i = 0; i < kMcpBodyLimit / piece.size(); ++i)
    chunked += "100000\r\n" + piece + "\r\n";
  chunked += "0\r\n\r\n";
  auto ch = exchange(http_request("POST /mcp HTTP/1.1",
                                  {"Host: " + host(), "Transfer-Encoding: chunked"}, chunked));
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->status, 200);
  EXPECT_EQ(ch->body.size(), kMcpBodyLimit);
}

TEST_F(Admission, AnnouncedLengthIsNotTrustedBeforehand) {
  // A huge announced length is read until the data passes the limit, not refused from the head.
  RawClient c(port);
  c.send(
      http_request("POST /mcp HTTP/1.1", {"Host: " + host(), "Content-Length: 40000000"}, "abc"));
  // Silence for 200 ms shows the server neither answered nor closed after the head: it waits for
  // body bytes instead of refusing on the announced length.
  EXPECT_TRUE(c.quiet_for(std::chrono::milliseconds(200)));
  c.shutdown_write();  // the body ends early: refused, then closed
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // The refusal carries Connection: close, and the server then ends the connection.
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(c.closed_by_server());
}

// Outcomes also reuses EndpointTest unchanged; its tests answer requests either through
// mcp_respond or through the page's modes.
class Outcomes : public testing::EndpointTest {};

// Any answer text is sent as-is with 200 and a JSON content type, even when empty or not JSON.
// Only a missing answer gives 202 with plain text. Content-Length matches the body in every case,
// 0 for the two empty ones.
TEST_F(Outcomes, AnswerTextNoTextAndNotJson) {
  struct Case {
    std::optional<std::string> answer;
    int status;
    std::string type;
  } cases[] = {
      {std::string(R"({"jsonrpc":"2.0","id":1,"result":{}})"), 200, "application/json"},
      {std::string(""), 200, "application/json"},
      {std::string("not json at all"), 200, "application/json"},
      {std::nullopt, 202, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    RawClient client(port);
    client.send(post("{}"));
    // Earlier cases left their events in the list, so waiting for one event more than the page has
    // seen makes events.back() the request just sent.
    auto events = page.wait_events(page.events().size() + 1);
    mcp_respond(*pipe, events.back().id, c.answer);
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("content-type"), c.type);
    EXPECT_EQ(r->body, c.answer.value_or(""));
    EXPECT_EQ(r->header("content-length"), std::to_string(c.answer.value_or("").size()));
  }
  // Each answer removed its own entry, so nothing is left waiting.
  EXPECT_EQ(pipe->pending->size(), 0u);
}

// In EchoInline mode the page answers during the emit call, before the server's hand-off returns;
// the answer must still reach the client.
TEST_F(Outcomes, AnswerBeforeTheEmitterReturns) {
  page.set_mode(FakePage::Mode::EchoInline);
  auto r = exchange(post("early"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "early");
}

// A hand-off the window refuses is answered with 503 at once and records no waiting entry, yet the
// id counter has already moved on.
TEST_F(Outcomes, WindowNotReadyUsesAnIdAndLeavesNoEntry) {
  page.set_mode(FakePage::Mode::NotReady);
  auto r = exchange(post("a"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "Tessaloume's window is not ready");
  EXPECT_EQ(pipe->pending->size(), 0u);
  page.set_mode(FakePage::Mode::Echo);
  exchange(post("b"));
  auto events = page.wait_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 0u);
  EXPECT_EQ(events[1].id, 1u);  // the refused hand-off kept its id: the page sees a gap
}

TEST_F(Outcomes, StopAnswersEveryWaitingRequestAtOnce) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    clients.back()->send(post("w"));
  }
  auto events = page.wait_events(5);
  ASSERT_EQ(events.size(), 5u);
  // One stop answers all five waiting clients with 503 and clears their entries.
  mcp_pipe_shutdown(*pipe);
  for (auto& c : clients) {
    auto r = c->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "Tessaloume stopped answering");
  }
  // Late answers find no entry.
  for (const auto& e : events) mcp_respond(*pipe, e.id, std::string("late"));
  EXPECT_EQ(pipe->pending->size(), 0u);
}

TEST_F(Outcomes, DeadlineGives504AndALaterAnswerChangesNothing) {
  // The fixture's default run is stopped so that a new one can start with its first setting, the
  // answer deadline, at 150 ms.
  mcp_pipe_shutdown(*pipe);
  start({std::chrono::milliseconds(150)});
  RawClient c(port);
  auto t0 = std::chrono::steady_clock::now();
  c.send(post("slow"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  // The 504 comes no sooner than the deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(r->status, 504);
  EXPECT_EQ(r->body, "Tessaloume did not answer in time");
  auto events = page.wait_events(1);
  // A timed-out request's entry is already gone, so the late respond below is dropped.
  EXPECT_FALSE(pipe->pending->contains(events[0].id));
  mcp_respond(*pipe, events[0].id, std::string("late"));
  // The connection goes on serving.
  page.set_mode(FakePage::Mode::Echo);
  c.send(post("next"));
  auto next = c.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "next");
}

// The first answer wins and the second finds no entry; 100 ms of silence shows that no second
// response was written.
TEST_F(Outcomes, SecondRespondChangesNothing) {
  RawClient c(port);
  c.send(post("q"));
  auto events = page.wait_events(1);
  mcp_respond(*pipe, events[0].id, std::string("first"));
  mcp_respond(*pipe, events[0].id, std::string("second"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "first");
  EXPECT_TRUE(c.quiet_for(std::chrono::milliseconds(100)));
}

// The id counter lives in the pipe rather than in a run, so the request after the restart gets id
// 2.
TEST_F(Outcomes, IdsGoOnAcrossStopAndRestart) {
  page.set_mode(FakePage::Mode::Echo);
  exchange(post("a"));
  exchange(post("b"));
  mcp_pipe_shutdown(*pipe);
  start();
  exchange(post("c"));
  auto events = page.wait_events(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, 0u);
  EXPECT_EQ(events[1].id, 1u);
  EXPECT_EQ(events[2].id, 2u);
}

TEST_F(Outcomes, ClientThatHalfClosesWhileWaitingGetsNothingAndTheEntryStays) {
  RawClient c(port);
  c.send(post("bye"));
  auto events = page.wait_events(1);
  c.shutdown_write();
  EXPECT_TRUE(c.closed_by_server());  // ended at once, without a response
  // The entry outlives the closed connection until mcp_respond removes it.
  EXPECT_TRUE(pipe->pending->contains(events[0].id));
  mcp_respond(*pipe, events[0].id, std::string("too late"));  // dropped quietly
  EXPECT_FALSE(pipe->pending->contains(events[0].id));
}

TEST_F(Outcomes, ClientThatHalfClosesAfterItsRequestStillGetsAnAnswerGivenAtOnce) {
  // The answer is there before the server notices the end of the client's stream; the
  // connection must still end once the answer is written.
  page.set_mode(FakePage::Mode::EchoInline);
  RawClient c(port);
  c.send(post("quick"));
  c.shutdown_write();
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "quick");
  EXPECT_TRUE(c.closed_by_server());
}

// Stopping closes the listener, so a new connection is refused, but an already open connection
// still carries requests to the page, and its second request takes id 1.
TEST_F(Outcomes, ConnectionOfAStoppedRunKeepsServing) {
  page.set_mode(FakePage::Mode::Echo);
  RawClient c(port);
  c.send(post("1"));
  ASSERT_TRUE(c.read_response());
  mcp_pipe_shutdown(*pipe);
  EXPECT_TRUE(testing::connect_refused_soon(port));
  c.send(post("2"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "2");
  auto events = page.wait_events(2);
  EXPECT_EQ(events.back().id, 1u);
}

}  // namespace
}  // namespace tl::desktop
