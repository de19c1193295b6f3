/*
 * Tests how a request to the agent endpoint is judged and answered. It covers the path taken from
 * a request target, admission by path, Host, Origin and method, and detection of an ambiguous
 * authority. It also covers strict UTF-8 checking, the JSON payload handed to the page, the
 * response for each outcome, and the HTTP/1.x wire form with its date and token helpers. A
 * McpRequestHead here holds the method, the target, the Host value if any, whether an Origin came
 * and, where given, how many Host fields came. Each refusal is plain text with a fixed status and
 * body.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp_pipe/http_wire.hpp"
#include "mcp_pipe/mcp_admission.hpp"
#include "tl/fw/utf8.hpp"

namespace tl::desktop {
namespace {

McpRequestHead good_head(std::string_view target = "/mcp") {
  return {"POST", target, std::string_view("127.0.0.1:47831"), false};
}

TEST(RequestPath, TakesThePathOfEveryTargetForm) {
  struct Case {
    std::string_view target, path;
  } cases[] = {
      {"/mcp", "/mcp"},
      {"/mcp?x=1", "/mcp"},
      {"/mcp/", "/mcp/"},
      {"//mcp", "//mcp"},
      {"/%6Dcp", "/%6Dcp"},  // not decoded
      {"*", "*"},
      {"http://127.0.0.1:47831/mcp", "/mcp"},
      {"http://127.0.0.1:47831/mcp?q", "/mcp"},
      {"http://127.0.0.1:47831", "/"},  // empty path counts as a slash
      {"http://127.0.0.1:47831?q", "/"},
      {"127.0.0.1:47831", ""},  // authority form has no path
  };
  // The query is cut and percent escapes are left as they are; the absolute form drops scheme and
  // authority, taking an empty path as "/", and the authority form has no path.
  for (const auto& c : cases) EXPECT_EQ(request_path(c.target), c.path) << c.target;
}

TEST(AdmitHead, HostValues) {
  struct Case {
    std::optional<std::string_view> host;
    bool admitted;
  } cases[] = {
      {"127.0.0.1:47831", true},
      {"localhost:47831", true},
      {"LOCALHOST:47831", true},
      {"LocalHost:47831", true},
      {std::nullopt, false},
      {"localhost", false},
      {"127.0.0.1", false},
      {"localhost:47832", false},
      {"localhost:047831", false},
      {"[::1]:47831", false},
      {"localhost:47831.", false},
      {"127.0.0.1:47831/", false},
      {"localhost: 47831", false},
      {"localhost:47831\t", false},  // nothing is trimmed
      {"", false},
      {"localhost:47831\x80", false},
      {"l\xC3\xB6"
       "calhost:47831",
       false},  // "ö" in the host
      {"127.0.0.1:47831\x01", false},
  };
  for (const auto& c : cases) {
    auto head = good_head();
    head.host = c.host;
    auto refusal = admit_head(head, 47831);
    EXPECT_EQ(!refusal.has_value(), c.admitted) << (c.host ? *c.host : "(none)");
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
      EXPECT_EQ(refusal->body, "forbidden: wrong Host");
    }
  }
}

TEST(AdmitHead, RefusalsComeInOrderPathHostOriginMethod) {
  struct Case {
    const char* what;
    McpRequestHead head;
    std::uint16_t status;
    std::string_view text;
  } cases[] = {
      {"wrong path and Host", {"GET", "/x", std::string_view("evil:1"), true}, 404, kNotFoundText},
      {"wrong Host and Origin",
       {"GET", "/mcp", std::string_view("evil:1"), true},
       403,
       kWrongHostText},
      {"Origin and method",
       {"GET", "/mcp", std::string_view("localhost:47831"), true},
       403,
       kWebPageText},
      {"method only",
       {"GET", "/mcp", std::string_view("localhost:47831"), false},
       405,
       kPostOnlyText},
      {"lower-case post",
       {"post", "/mcp", std::string_view("localhost:47831"), false},
       405,
       kPostOnlyText},
      {"asterisk",
       {"OPTIONS", "*", std::string_view("localhost:47831"), false},
       404,
       kNotFoundText},
  };
  // Each case breaks several rules and expects the refusal of the earliest one in the order path,
  // Host, Origin, method. The method must be exactly "POST", so "post" gets 405, and the target
  // "*" is not /mcp, so it gets 404.
  for (const auto& c : cases) {
    auto r = admit_head(c.head, 47831);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.text) << c.what;
    ASSERT_GE(r->headers.size(), 1u);
    // In every case the first header is the plain text content-type.
    EXPECT_EQ(r->headers[0],
              (std::pair<std::string, std::string>{"content-type", "text/plain; charset=utf-8"}));
  }
  // A 405 adds an allow header naming POST as its second header.
  auto r = admit_head({"DELETE", "/mcp", std::string_view("localhost:47831"), false}, 47831);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->headers.size(), 2u);
  EXPECT_EQ(r->headers[1], (std::pair<std::string, std::string>{"allow", "POST"}));
  // A query after /mcp still admits.
  EXPECT_FALSE(admit_head(good_head("/mcp?x=1"), 47831));
  // admit_head reads only the Host field, not the authority of an absolute target; that mismatch
  // is left to authority_is_ambiguous.
  EXPECT_FALSE(admit_head(good_head("http://evil:9/mcp"), 47831));  // only the Host field counts
}

TEST(AuthorityIsAmbiguous, SeveralHostsOrAnAbsoluteTargetThatNamesAnotherAuthority) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> host;
    std::size_t host_fields;
    bool ambiguous;
  } cases[] = {
      {"/mcp", "127.0.0.1:47831", 1, false},
      {"/mcp", std::nullopt, 0, false},  // judged by admission: 403
      {"/mcp", "evil:1", 1, false},      // judged by admission: 403
      {"/mcp", "127.0.0.1:47831", 2, true},
      {"/x", "evil:1", 3, true},
      {"http://127.0.0.1:47831/mcp", "127.0.0.1:47831", 1, false},
      {"HTTP://LOCALHOST:47831/mcp", "localhost:47831", 1, false},
      {"http://127.0.0.1:47831", "127.0.0.1:47831", 1, false},
      {"http://127.0.0.1:47831?x", "127.0.0.1:47831", 1, false},
      {"http://localhost:47831/mcp", "127.0.0.1:47831", 1, true},
      {"http://evil:1/mcp", "127.0.0.1:47831", 1, true},
      {"http://127.0.0.1:47831/mcp", "evil:1", 1, true},
      {"http://evil:1/mcp", "evil:1", 1, true},
      {"http://127.0.0.1:47831/mcp", std::nullopt, 0, true},
      {"http://u@127.0.0.1:47831/mcp", "127.0.0.1:47831", 1, true},
      {"http://127.0.0.1:47832/mcp", "127.0.0.1:47832", 1, true},
  };
  // Ambiguous means more than one Host field came, or an absolute target names an authority other
  // than the Host value on port 47831. Scheme and host compare without case, userinfo makes them
  // differ, and an absolute target with no Host is ambiguous. A missing or wrong Host with a
  // path-only target is not ambiguous and is left to admission.
  for (const auto& c : cases) {
    McpRequestHead head{"POST", c.target, c.host, false, c.host_fields};
    EXPECT_EQ(authority_is_ambiguous(head, 47831), c.ambiguous)
        << c.target << " " << c.host.value_or("(none)") << " x" << c.host_fields;
  }
}

TEST(Utf8, AcceptsStrictUtf8Only) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"{\"jsonrpc\":\"2.0\"}", true},
      {"\xEF\xBB\xBF{}", true},        // byte order mark
      {std::string("a\0b", 3), true},  // NUL is text
      {"\xC3\xA9", true},              // é
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xED\x9F\xBF", true},          // U+D7FF
      {"\xFF", false},
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"ok\xE2\x82", false},        // cut short at the end
      {"\x80", false},              // lone continuation
      {"\xC3\x28", false},          // bad continuation
  };
  // Accepted are a byte order mark, NUL and code points up to U+10FFFF. Refused are surrogates,
  // overlong forms, values above U+10FFFF, cut-short sequences and stray or bad continuation
  // bytes.
  for (const auto& c : cases)
    EXPECT_EQ(fw::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// All 65536 two-byte strings are checked against the JSON library's dump, which throws on invalid
// UTF-8, so the two must agree on every one.
TEST(Utf8, AgreesWithTheJsonLibraryOnEveryTwoByteString) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      std::string s{static_cast<char>(a), static_cast<char>(b)};
      bool lib = true;
      try {
        (void)nlohmann::json(s).dump();
      } catch (const nlohmann::json::exception&) {
        lib = false;
      }
      ASSERT_EQ(fw::is_valid_utf8(s), lib) << a << "," << b;
    }
}

TEST(RequestPayload, IsCompactWithExactEscapes) {
  struct Case {
    std::uint64_t id;
    std::string body, json;
  } cases[] = {
      {0, "", R"({"id":0,"body":""})"},
      {7, R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"id":7,"body":"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}"})"},
      {1, "a\nb\tc\x01\\/\xC3\xA9", "{\"id\":1,\"body\":\"a\\nb\\tc\\u0001\\\\/\xC3\xA9\"}"},
      {2, "\b\f\r\x1f\x7f", "{\"id\":2,\"body\":\"\\b\\f\\r\\u001f\x7f\"}"},
      {3, std::string("\0", 1), R"({"id":3,"body":"\u0000"})"},
      {18446744073709551615ull, "x", R"({"id":18446744073709551615,"body":"x"})"},
  };
  for (const auto& c : cases) {
    auto text = mcp_request_payload(c.id, c.body);
    EXPECT_EQ(text, c.json);
    // Parsing the text back must give the same id and body, as the page does.
    auto parsed = nlohmann::json::parse(text);  // the page decodes it back to the same body
    EXPECT_EQ(parsed["id"].get<std::uint64_t>(), c.id);
    EXPECT_EQ(parsed["body"].get<std::string>(), c.body);
  }
}

TEST(Responses, PlainTextAndOutcomes) {
  // An empty body still gets the plain text content-type as its one header.
  auto empty = plain_text_response(202, "");
  EXPECT_EQ(empty.status, 202);
  EXPECT_EQ(empty.body, "");
  ASSERT_EQ(empty.headers.size(), 1u);
  EXPECT_EQ(empty.headers[0].second, "text/plain; charset=utf-8");
  EXPECT_EQ(plain_text_response(413, "\xC3\xA9").body, "\xC3\xA9");

  struct Case {
    AnswerOutcome outcome;
    std::uint16_t status;
    std::string_view type, body;
  } cases[] = {
      {AnswerOutcome::Text, 200, "application/json", "not json"},
      {AnswerOutcome::NoText, 202, "text/plain; charset=utf-8", ""},
      {AnswerOutcome::Closed, 503, "text/plain; charset=utf-8", "Tessaloume stopped answering"},
      {AnswerOutcome::TimedOut, 504, "text/plain; charset=utf-8",
       "Tessaloume did not answer in time"},
      {AnswerOutcome::WindowNotReady, 503, "text/plain; charset=utf-8",
       "Tessaloume's window is not ready"},
  };
  // Each outcome maps to a fixed status; only Text passes the given text through, unchecked, as
  // application/json, while the others ignore it.
  for (const auto& c : cases) {
    auto r = outcome_response(c.outcome, "not json");
    EXPECT_EQ(r.status, c.status);
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "content-type");
    EXPECT_EQ(r.headers[0].second, c.type);
    EXPECT_EQ(r.body, c.body);
  }
  // An empty text stays an empty body.
  EXPECT_EQ(outcome_response(AnswerOutcome::Text, "").body, "");
}

TEST(Wire, StatusLineFieldsAndFraming) {
  auto r = plain_text_response(413, "the body is over 4 MB");
  r.headers.emplace_back("X-Mixed-Case", "v");
  // Header names are lower-cased, and content-length and then date follow the response's own
  // headers; the date text is passed in.
  EXPECT_EQ(serialize_response(r, {}, "D"),
            "HTTP/1.1 413 Payload Too Large\r\ncontent-type: text/plain; charset=utf-8\r\n"
            "x-mixed-case: v\r\ncontent-length: 21\r\ndate: D\r\n\r\nthe body is over 4 MB");
  // These options give an HTTP/1.0 status line and a keep-alive field and leave the body out,
  // while content-length still counts its 3 bytes.
  WireOptions head10{true, true, ConnectionField::KeepAlive};
  EXPECT_EQ(serialize_response(plain_text_response(405, "abc"), head10, "D"),
            "HTTP/1.0 405 Method Not Allowed\r\ncontent-type: text/plain; charset=utf-8\r\n"
            "connection: keep-alive\r\ncontent-length: 3\r\ndate: D\r\n\r\n");
  // A response with no headers gets only the connection field, a zero length and the date.
  EXPECT_EQ(
      serialize_response(McpResponse{431, {}, {}}, {false, false, ConnectionField::Close}, "D"),
      "HTTP/1.1 431 Request Header Fields Too Large\r\nconnection: close\r\n"
      "content-length: 0\r\ndate: D\r\n\r\n");
}

TEST(Wire, ImfFixdate) {
  // The argument is seconds since the Unix epoch; 951782400 falls on a leap day.
  EXPECT_EQ(imf_fixdate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(imf_fixdate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(imf_fixdate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(Wire, ListsToken) {
  // lists_token finds a whole token in a comma-separated list, ignoring ASCII case and spaces
  // around commas, so "closed" does not list "close".
  EXPECT_TRUE(lists_token("close", "close"));
  EXPECT_TRUE(lists_token("Keep-Alive, Upgrade", "keep-alive"));
  EXPECT_TRUE(lists_token("upgrade ,  CLOSE", "close"));
  EXPECT_FALSE(lists_token("closed", "close"));
  EXPECT_FALSE(lists_token("", "close"));
}

}  // namespace
}  // namespace tl::desktop
