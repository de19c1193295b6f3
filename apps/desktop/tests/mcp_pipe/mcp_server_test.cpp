// The HTTP/1.1 behaviour of a connection, seen from a raw client socket.
#include <gtest/gtest.h>

#include <regex>

#include "endpoint_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::FakePage;
using testing::http_request;
using testing::RawClient;

class Server : public testing::EndpointTest {};

// Both requests go out in one write, so the server has the second in its buffer but must not hand
// it to the page before the first is answered.
TEST_F(Server, PipelinedRequestsAreAnsweredInOrderOneAtATime) {
  RawClient c(port);
  c.send(post("first") + post("second"));
  auto events = page.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  // The second request waits in the buffer until the first has been answered.
  EXPECT_EQ(page.wait_events(2, std::chrono::milliseconds(200)).size(), 1u);
  // Answering the first releases the second; its id is the next in sequence.
  mcp_respond(*pipe, events[0].id, std::string("A"));
  events = page.wait_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].body, "second");
  EXPECT_EQ(events[1].id, events[0].id + 1);
  mcp_respond(*pipe, events[1].id, std::string("B"));
  // The responses come back in request order, A before B, on the one connection.
  auto a = c.read_response();
  auto b = c.read_response();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "A");
  EXPECT_EQ(b->body, "B");
}

TEST_F(Server, KeepAliveRules) {
  page.set_mode(FakePage::Mode::Echo);
  const std::string h = "Host: " + host();
  // A connection of nullopt means the response must carry no Connection header at all.
  struct Case {
    const char* what;
    std::string request;
    std::string status_line;
    std::optional<std::string> connection;
    bool stays_open;
  } cases[] = {
      {"1.1 default", http_request("POST /mcp HTTP/1.1", {h, "Content-Length: 1"}, "x"),
       "HTTP/1.1 200 OK", std::nullopt, true},
      {"1.1 close",
       http_request("POST /mcp HTTP/1.1", {h, "Connection: close", "Content-Length: 1"}, "x"),
       "HTTP/1.1 200 OK", "close", false},
      {"1.1 close in a list",
       http_request("POST /mcp HTTP/1.1", {h, "Connection: foo, Close", "Content-Length: 1"}, "x"),
       "HTTP/1.1 200 OK", "close", false},
      {"1.0 default", http_request("POST /mcp HTTP/1.0", {h, "Content-Length: 1"}, "x"),
       "HTTP/1.0 200 OK", std::nullopt, false},
      {"1.0 keep-alive",
       http_request("POST /mcp HTTP/1.0", {h, "Connection: keep-alive", "Content-Length: 1"}, "x"),
       "HTTP/1.0 200 OK", "keep-alive", true},
      {"1.1 refusal keeps the connection", http_request("GET /mcp HTTP/1.1", {h}),
       "HTTP/1.1 405 Method Not Allowed", std::nullopt, true},
  };
  // Each case gets a fresh connection so that one case's close cannot affect the next.
  for (const auto& c : cases) {
    RawClient client(port);
    client.send(c.request);
    auto r = client.read_response();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status_line, c.status_line) << c.what;
    EXPECT_EQ(r->header("connection"), c.connection) << c.what;
    // Staying open is proved by a second request answered on the same connection.
    if (c.stays_open) {
      client.send(post("again"));
      auto again = client.read_response();
      ASSERT_TRUE(again) << c.what;
      EXPECT_EQ(again->body, "again") << c.what;
    } else {
      EXPECT_TRUE(client.closed_by_server()) << c.what;
    }
  }
}

TEST_F(Server, EveryResponseHasLowerCaseNamesLengthAndDate) {
  page.set_mode(FakePage::Mode::Echo);
  // Matches the fixed-length GMT date format, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
  const std::regex imf(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");
  // An accepted request, a refused method, and a head that cannot be parsed: each must carry the
  // same headers.
  for (const std::string& request :
       {post("{}"), http_request("GET / HTTP/1.1", {"Host: " + host()}),
        http_request("BAD\x01 / HTTP/1.1", {})}) {
    auto r = exchange(request);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->header("date")) << r->status_line;
    EXPECT_TRUE(std::regex_match(*r->header("date"), imf)) << *r->header("date");
    EXPECT_EQ(r->header("content-length"), std::to_string(r->body.size()));
    for (const auto& [name, value] : r->headers)
      for (char ch : name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << name;
    // The date is always the last header in each of these responses.
    EXPECT_EQ(r->headers.back().first, "date");
  }
}

TEST_F(Server, ContinueIsSentOnlyWhenTheBodyIsWanted) {
  page.set_mode(FakePage::Mode::Echo);
  {
    RawClient c(port);
    c.send(http_request("POST /mcp HTTP/1.1",
                        {"Host: " + host(), "Expect: 100-continue", "Content-Length: 2"}));
    // The interim response is read as a response of its own before the body is sent.
    auto interim = c.read_response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
    c.send("hi");
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hi");
  }
  {
    // Refused from its head: no 100, and with the body never sent the connection ends.
    RawClient c(port);
    // The wrong target is refused from the head alone; since the client waits for a 100 that never
    // comes, the server closes rather than waiting for a body.
    c.send(http_request("POST /elsewhere HTTP/1.1",
                        {"Host: " + host(), "Expect: 100-continue", "Content-Length: 2"}));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->header("connection"), "close");
    EXPECT_TRUE(c.closed_by_server());
  }
}

TEST_F(Server, UnreadBodyAfterARefusal) {
  page.set_mode(FakePage::Mode::Echo);
  {
    // The whole body came with the head: it is taken and the connection goes on.
    RawClient c(port);
    // The five bytes of body are already in the buffer, so the server can skip them and read the
    // pipelined "ok" request that follows.
    c.send(http_request("POST /nope HTTP/1.1", {"Host: " + host(), "Content-Length: 5"}, "12345") +
           post("ok"));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_FALSE(r->header("connection"));
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "ok");
  }
  {
    RawClient c(port);
    // A chunked body ending with its zero chunk is skipped in the same way, and the next request
    // is still served.
    c.send(http_request("POST /nope HTTP/1.1", {"Host: " + host(), "Transfer-Encoding: chunked"},
                        "5\r\n12345\r\n0\r\n\r\n") +
           post("ok2"));
    ASSERT_TRUE(c.read_response());
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "ok2");
  }
  {
    // Only part of it came: closed after the refusal.
    RawClient c(port);
    // Only 3 of 500 bytes arrived, so the connection cannot be reused and is closed after the 404.
    c.send(http_request("POST /nope HTTP/1.1", {"Host: " + host(), "Content-Length: 500"}, "123"));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->header("connection"), "close");
    EXPECT_TRUE(c.closed_by_server());
  }
}

TEST_F(Server, OwnRefusalsOfBadHeads) {
  const std::string h = "Host: " + host();
  std::vector<std::string> many_fields{h};
  // Host plus 100 fields makes 101, one over the limit, so the answer is 431.
  for (int i = 0; i < 100; ++i) many_fields.push_back("X-F" + std::to_string(i) + ": v");
  // "/mcp?" is 5 bytes, so this target is kMaxTargetLength + 1 bytes, one past the limit.
  const std::string long_target = "/mcp?" + std::string(kMaxTargetLength - 5 + 1, 'q');
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"bad request line", "GARBAGE\r\n\r\n", 400},
      {"bad method", http_request("P@ST /mcp HTTP/1.1", {h}), 400},
      {"bad version", http_request("POST /mcp HTTP/1.2", {h}), 400},
      {"bad version text", http_request("POST /mcp HTTQ/1.1", {h}), 400},
      {"bad header field", http_request("POST /mcp HTTP/1.1", {h, "Bad Name: x"}), 400},
      {"control byte in a value",
       http_request("POST /mcp HTTP/1.1", {h,
                                           "X: a\x01"
                                           "b"}),
       400},
      {"transfer coding not chunked",
       http_request("POST /mcp HTTP/1.1", {h, "Transfer-Encoding: gzip"}), 400},
      {"chunked not last",
       http_request("POST /mcp HTTP/1.1", {h, "Transfer-Encoding: chunked, gzip"}), 400},
      {"transfer coding on 1.0",
       http_request("POST /mcp HTTP/1.0", {h, "Transfer-Encoding: chunked"}), 400},
      {"bad content length", http_request("POST /mcp HTTP/1.1", {h, "Content-Length: 1x"}), 400},
      {"negative content length", http_request("POST /mcp HTTP/1.1", {h, "Content-Length: -1"}),
       400},
      {"disagreeing content lengths",
       http_request("POST /mcp HTTP/1.1", {h, "Content-Length: 1", "Content-Length: 2"}), 400},
      {"101 header fields", http_request("POST /mcp HTTP/1.1", many_fields), 431},
      {"target of 65,535 bytes", http_request("POST " + long_target + " HTTP/1.1", {h}), 414},
      {"content length at the ceiling",
       http_request("POST /mcp HTTP/1.1", {h, "Content-Length: 18446744073709551614"}), 431},
      {"content length past 64 bits",
       http_request("POST /mcp HTTP/1.1", {h, "Content-Length: 99999999999999999999999"}), 431},
      {"one field over 64 KiB",
       http_request("POST /mcp HTTP/1.1", {h, "X-Big: " + std::string(70000, 'b')}), 431},
      {"head over the buffer",
       http_request("POST /mcp HTTP/1.1", {h, "X-Big: " + std::string(kReadBufferMax, 'b')}), 431},
  };
  for (const auto& c : cases) {
    RawClient client(port);
    client.send(c.request);
    auto r = client.read_response();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // Each of these refusals has an empty body, Content-Length 0 and Connection: close, and the
    // server then closes.
    EXPECT_EQ(r->body, "") << c.what;
    EXPECT_EQ(r->header("content-length"), "0") << c.what;
    EXPECT_EQ(r->header("connection"), "close") << c.what;
    EXPECT_TRUE(client.closed_by_server()) << c.what;
  }
  // No refused head ever reaches the page.
  EXPECT_TRUE(page.events().empty());
}

TEST_F(Server, LimitsHoldRightUpToTheirEdge) {
  page.set_mode(FakePage::Mode::Echo);
  std::vector<std::string> fields{"Host: " + host(), "Content-Length: 1"};
  // Host, Content-Length and 98 more make exactly 100 fields, the most accepted.
  for (int i = 0; i < 98; ++i) fields.push_back("X-F" + std::to_string(i) + ": v");
  auto hundred = exchange(http_request("POST /mcp HTTP/1.1", fields, "x"));
  ASSERT_TRUE(hundred);
  EXPECT_EQ(hundred->status, 200);

  // Exactly kMaxTargetLength bytes: 5 for "/mcp?" plus the q's.
  const std::string target = "/mcp?" + std::string(kMaxTargetLength - 5, 'q');
  auto longest = exchange(
      http_request("POST " + target + " HTTP/1.1", {"Host: " + host(), "Content-Length: 1"}, "y"));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->status, 200);

  // A head of nearly 400 KB grows the buffer and still fits.
  std::vector<std::string> big_fields{"Host: " + host(), "Content-Length: 1"};
  // Eight values of 50,000 bytes make 400,000 bytes of head, more than the buffer starts with.
  for (int i = 0; i < 8; ++i)
    big_fields.push_back("X-Big" + std::to_string(i) + ": " + std::string(50000, 'b'));
  auto big = exchange(http_request("POST /mcp HTTP/1.1", big_fields, "z"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);
}

TEST_F(Server, BrokenBodyFramingIsRefusedAndCloses) {
  // A size that is not hex, data not followed by CRLF, and a size of 18 hex digits, which is more
  // than 64 bits: each is answered 413 and closed.
  for (const std::string& body :
       {std::string("zz\r\nabc\r\n0\r\n\r\n"), std::string("3\r\nabcXX0\r\n\r\n"),
        std::string("ffffffffffffffffff\r\n")}) {
    RawClient c(port);
    c.send(http_request("POST /mcp HTTP/1.1", {"Host: " + host(), "Transfer-Encoding: chunked"},
                        body));
    auto r = c.read_response();
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 413) << body;
    EXPECT_EQ(r->body, "the body is over 4 MB");
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_TRUE(page.events().empty());
}

TEST_F(Server, RequestSentWithTheEndOfStreamIsAnsweredThenClosed) {
  // The end of the client's stream often arrives together with its last bytes.
  for (int i = 0; i < 20; ++i) {
    RawClient c(port, std::chrono::seconds(3));
    c.send(http_request("GET /elsewhere HTTP/1.1", {"Host: " + host()}));
    // The half-close comes right after the request, so the server must answer before it acts on
    // the end of stream.
    c.shutdown_write();
    auto r = c.read_response();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 404);
    ASSERT_TRUE(c.closed_by_server()) << i;
  }
}

TEST_F(Server, ConnectionsThatEndWithoutAnAnswer) {
  {
    RawClient c(port);
    // An HTTP/2 preface gets no answer at all, only a close.
    c.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_TRUE(c.unread().empty());
  }
  {
    RawClient c(port);
    // A head cut off by the end of stream is closed without an answer.
    c.send("POST /mcp HTTP/1.1\r\nHost: ");
    c.shutdown_write();
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    RawClient c(port);
    c.shutdown_write();
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    RawClient c(port);  // silent for less than the head deadline
    EXPECT_TRUE(c.quiet_for(std::chrono::milliseconds(300)));
    page.set_mode(FakePage::Mode::Echo);
    c.send(post("late"));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "late");
  }
  // Only the "late" request reached the page; none of the others did.
  EXPECT_EQ(page.events().size(), 1u);
}

}  // namespace
}  // namespace tl::desktop
