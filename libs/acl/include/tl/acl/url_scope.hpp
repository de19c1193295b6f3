#pragma once
// Address scopes of the HTTP plugin: patterns such as "https://api.example.com/*" matched on the
// parts of a parsed address, never on its text, so that user-info ("https://a.com@b.com/"),
// look-alike hosts, other ports and another scheme cannot pass for an allowed address.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/acl/glob.hpp"
#include "tl/fw/result.hpp"

namespace tl::acl {

struct ParsedUrl {
  std::string scheme;      // lower case
  std::string host;        // lower case; an IPv6 literal keeps its brackets
  std::uint16_t port = 0;  // the scheme's default port when the address gives none
  std::string path;        // "/" at least; dot segments resolved
  std::string query;       // without "?"; empty when absent
  bool has_query = false;

  // The address as it should be requested: no user-info, no fragment, normalised path.
  std::string text() const;
};

// Parses an absolute http(s)-style address strictly: refuses user-info, a backslash, percent signs
// or unexpected characters in the host, a bad port, control characters and spaces, and "%2f" or
// "%5c" (an encoded separator) in the path.
fw::Result<ParsedUrl> parse_url(std::string_view url);

// "scheme://host[:port]/path-pattern"; a host may begin "*." to stand for any subdomain (not the
// bare domain); "*" in the path matches any characters, "/" and the query included.
class UrlPattern {
 public:
  static fw::Result<UrlPattern> compile(std::string_view pattern);
  bool matches(const ParsedUrl& url) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_, scheme_, host_;
  bool any_subdomain_ = false;
  std::uint16_t port_ = 0;
  Glob path_ = Glob::compile("/*").value();
};

std::string url_not_allowed_text(std::string_view url);

// The scope an HTTP call carries: allowed and denied `url` entries. Entries of another form are
// ignored; an entry whose pattern does not compile never matches.
class UrlScope {
 public:
  UrlScope(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny);
  // The parsed address when it matches an allowed pattern and no denied one, else the refusal
  // "url not allowed on the configured scope: {url}".
  fw::Result<ParsedUrl> check(std::string_view url) const;

 private:
  std::vector<UrlPattern> allow_, deny_;
};

}  // namespace tl::acl
