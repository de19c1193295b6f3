#include <gtest/gtest.h>

#include "tl/acl/url_scope.hpp"

namespace tl::acl {
namespace {

UrlScope api_scope() {
  return UrlScope({{{"url", "https://api.example.com/*"}}, {{"url", "https://cdn.example.com/*"}}},
                  {});
}

TEST(UrlScope, AllowedAddresses) {
  const char* allowed[] = {
      "https://api.example.com/",
      "https://api.example.com",  // no path is "/"
      "https://api.example.com/v1/designs?id=3&x=%2F",
      "https://API.Example.COM/v1",      // host case does not matter
      "HTTPS://api.example.com/v1",      // nor scheme case
      "https://api.example.com:443/v1",  // the default port written out
      "https://api.example.com/v1#frag",
      "https://cdn.example.com/a/b/c.png",
  };
  auto scope = api_scope();
  for (const char* url : allowed) EXPECT_TRUE(scope.check(url).ok()) << url;
}

TEST(UrlScope, RefusedAddresses) {
  const char* refused[] = {
      "http://api.example.com/v1",  // plain HTTP
      "https://api.example.com:8443/v1",
      "https://api.example.com:/v1",
      "https://api.example.com:0/",
      "https://api.example.com:99999/",
      "https://api.example.com.evil.test/v1",  // look-alike hosts
      "https://evilapi.example.com/v1",
      "https://xapi.example.com/",
      "https://example.com/",
      "https://api.example.com./",
      "https://user@api.example.com/",  // user-info in any form
      "https://api.example.com@evil.test/",
      "https://api.example.com:443@evil.test/",
      "https://evil.test\\@api.example.com/",
      "https://evil.test%40api.example.com/",
      "https://api%2eexample.com/",
      "https://api.example.com\\.evil.test/",
      "https://api.example.com /",
      "ftp://api.example.com/",
      "wss://api.example.com/",
      "//api.example.com/",
      "api.example.com/v1",
      "",
      "https:///v1",
      "https://[::1]/",
  };
  auto scope = api_scope();
  for (const char* url : refused) {
    auto r = scope.check(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), std::string("url not allowed on the configured scope: ") + url);
  }
}

TEST(UrlScope, PathPatternsSeeTheResolvedPath) {
  UrlScope scope({{{"url", "https://a.test/public/*"}}},
                 {{{"url", "https://a.test/public/secret*"}}});
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {
      {"https://a.test/public/x", true},
      {"https://a.test/public/", true},
      {"https://a.test/public", false},
      {"https://a.test/private/x", false},
      {"https://a.test/public/../private/x", false},  // dot segments are resolved first
      {"https://a.test/public/%2e%2e/private/x", false},
      {"https://a.test/public/%2E%2e/private/x", false},
      {"https://a.test/public/..%2fprivate/x", false},  // encoded separators are refused
      {"https://a.test/public/..%5Cprivate/x", false},
      {"https://a.test/public/./x", true},
      {"https://a.test/public/secret.txt", false},  // denied entries win
      {"https://a.test/public/a/../secret", false},
  };
  for (const auto& r : rows) EXPECT_EQ(scope.check(r.url).ok(), r.allowed) << r.url;
}

TEST(UrlScope, SubdomainWildcardsAndPorts) {
  UrlScope scope({{{"url", "https://*.example.com/*"}}, {{"url", "http://localhost:8080/*"}}}, {});
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {
      {"https://a.example.com/", true},   {"https://a.b.example.com/", true},
      {"https://example.com/", false},    {"https://aexample.com/", false},
      {"http://localhost:8080/x", true},  {"http://localhost/x", false},
      {"http://localhost:8081/x", false}, {"https://localhost:8080/x", false},
  };
  for (const auto& r : rows) EXPECT_EQ(scope.check(r.url).ok(), r.allowed) << r.url;
}

TEST(UrlScope, ParsedAddressIsWhatGetsRequested) {
  auto u = parse_url("HTTPS://Api.Example.com:443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->text(), "https://api.example.com/a/c?q=1");
  EXPECT_EQ(parse_url("https://a.test:8443").value().text(), "https://a.test:8443/");
}

TEST(UrlScope, PatternsThatDoNotCompileMatchNothing) {
  for (const char* bad :
       {"api.example.com/*", "https://user@a.test/*", "https://a.test/[x", "gopher://a.test/*"})
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
  UrlScope scope({{{"url", "https://user@a.test/*"}}, {{"path", "/x"}}, nlohmann::json("x")}, {});
  EXPECT_FALSE(scope.check("https://a.test/").ok());
}

}  // namespace
}  // namespace tl::acl
