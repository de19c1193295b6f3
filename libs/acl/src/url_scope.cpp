/*
 * Parses and normalises absolute addresses, compiles address patterns, and decides whether an
 * address lies within an allow/deny scope. parse_url validates scheme, host and port, drops the
 * fragment and normalises the path. UrlPattern::compile runs the pattern's host through parse_url,
 * and UrlPattern::matches compares scheme, port and host, then checks the path plus query against
 * a Glob. UrlScope compiles its lists once; check parses the address, tests the deny patterns
 * first and then the allow patterns.
 */
#include "tl/acl/url_scope.hpp"

#include <charconv>

namespace tl::acl {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return 0;
}

// Compares case-insensitively against a word given in lower case, and returns false instead of
// reading past the end.
bool ieq_prefix(std::string_view s, std::size_t at, std::string_view lower_word) {
  if (at + lower_word.size() > s.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i)
    if (lower(s[at + i]) != lower_word[i]) return false;
  return true;
}

bool dot_segment(std::string_view seg, std::string_view what) {
  // "." / ".." also when written "%2e".
  std::size_t i = 0, dots = 0;
  while (i < seg.size()) {
    if (seg[i] == '.') {
      ++i;
    } else if (ieq_prefix(seg, i, "%2e")) {
      i += 3;
    } else {
      return false;
    }
    ++dots;
  }
  // Counts dots, each written "." or "%2e" in any case: "%2E." counts two and is "..", "..."
  // counts three and is neither, and an empty segment counts none and is kept.
  return dots == what.size();
}

fw::Result<std::string> normalise_path(std::string_view raw) {
  if (raw.empty()) return std::string("/");
  // Encoded "/" and "\" in any case are refused before segments are split.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '%' && (ieq_prefix(raw, i, "%2f") || ieq_prefix(raw, i, "%5c")))
      return fw::error("encoded separator in path");
  std::vector<std::string_view> out;
  std::size_t pos = 1;  // raw begins with "/"
  bool trailing = false;
  // Using <= also processes the empty segment after a final "/", so "/a/" keeps its trailing
  // slash.
  while (pos <= raw.size()) {
    auto end = raw.find('/', pos);
    if (end == std::string_view::npos) end = raw.size();
    auto seg = raw.substr(pos, end - pos);
    trailing = false;
    // ".." at the root has nothing to pop, so "/../a" becomes "/a".
    if (dot_segment(seg, "..")) {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (dot_segment(seg, ".")) {
      trailing = true;
    } else {
      out.push_back(seg);
    }
    pos = end + 1;
  }
  std::string path;
  for (auto seg : out) path += "/" + std::string(seg);
  // trailing keeps a folder form after a final dot segment: "/a/b/.." gives "/a/", "/a/./b/../c"
  // gives "/a/c", and no segments give "/".
  if (path.empty() || trailing) path += "/";
  return path;
}

}  // namespace

std::string ParsedUrl::text() const {
  std::string s = scheme + "://" + host;
  if (port != default_port(scheme)) s += ":" + std::to_string(port);
  s += path;
  if (has_query) s += "?" + query;
  return s;
}

fw::Result<ParsedUrl> parse_url(std::string_view url) {
  auto fail = [&](const char* why) { return fw::error("invalid address: " + std::string(why)); };
  // Any control character, space, DEL or backslash anywhere refuses the address before parsing
  // starts.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\')
      return fail("unexpected character");
  ParsedUrl u;
  std::size_t i = 0;
  if (url.empty() || !alpha(url[0])) return fail("no scheme");
  while (i < url.size() &&
         (alpha(url[i]) || digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
    u.scheme.push_back(lower(url[i++]));
  // Only addresses with "://" after the scheme are accepted; the scheme has already been
  // lower-cased.
  if (url.substr(i, 3) != "://") return fail("no authority");
  i += 3;
  auto auth_end = url.find_first_of("/?#", i);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  auto authority = url.substr(i, auth_end - i);
  if (authority.find('@') != std::string_view::npos) return fail("user-info is not accepted");
  std::string_view host = authority, port;
  // A bracketed host keeps its brackets and may hold only hex digits, ":" and "."; only ":port"
  // may follow the "]".
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed IPv6 literal");
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2))
      if (!(digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
        return fail("bad IPv6 literal");
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return fail("bad host");
    if (!rest.empty()) port = rest.substr(1), host = authority.substr(0, close + 1);
    if (!rest.empty() && port.empty()) return fail("empty port");
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return fail("empty port");
  }
  if (host.empty()) return fail("empty host");
  if (host[0] != '[') {
    // Plain DNS names only: no percent-encoding, no empty labels, no trailing dot.
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
      return fail("bad host");
    for (char c : host)
      if (!(alpha(c) || digit(c) || c == '-' || c == '.')) return fail("bad host");
  }
  for (char c : host) u.host.push_back(lower(c));
  // The port must be all digits within 1 to 65535. Without one, the scheme's default is used,
  // which is 0 for schemes other than http, https, ws and wss.
  if (!port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535)
      return fail("bad port");
    u.port = static_cast<std::uint16_t>(value);
  } else {
    u.port = default_port(u.scheme);
  }
  // rest is either empty or starts at "/", "?" or "#", which is what normalise_path expects. The
  // fragment is dropped and the query is kept as written, undecoded.
  auto rest = url.substr(auth_end);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto q = rest.find('?');
  if (q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    u.has_query = true;
    rest = rest.substr(0, q);
  }
  auto path = normalise_path(rest);
  // normalise_path fails only on an encoded separator, so its error is reported in those words.
  if (!path) return fail("encoded separator in the path");
  u.path = std::move(path).value();
  return u;
}

fw::Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  auto bad = [&](const char* why) {
    return fw::error("invalid address pattern \"" + std::string(pattern) + "\": " + why);
  };
  UrlPattern p;
  p.pattern_ = std::string(pattern);
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos || sep == 0) return bad("no scheme");
  for (char c : pattern.substr(0, sep)) p.scheme_.push_back(lower(c));
  auto rest = pattern.substr(sep + 3);
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  // A pattern with no path means "/" only, not every path.
  std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  std::string_view host = authority;
  // A "*." prefix matches proper subdomains of the remaining host; the host itself is not matched.
  if (host.substr(0, 2) == "*.") {
    p.any_subdomain_ = true;
    host = host.substr(2);
  }
  // Check the host and port with the address parser, so both sides read them the same way.
  auto probe = parse_url(p.scheme_ + "://" + std::string(host) + "/");
  if (!probe) return bad(probe.error().c_str());
  p.host_ = probe->host;
  p.port_ = probe->port;
  if (p.port_ == 0) return bad("no port for this scheme");
  // The path glob is compiled from the pattern text as written, without normalisation.
  auto glob = Glob::compile(path);
  if (!glob) return bad(glob.error().c_str());
  p.path_ = std::move(glob).value();
  return p;
}

bool UrlPattern::matches(const ParsedUrl& url) const {
  if (url.scheme != scheme_ || url.port != port_) return false;
  if (any_subdomain_) {
    // Example: with host_ "example.com" (11 characters) and "a.example.com" (13), 13 > 12 and the
    // last 12 characters are ".example.com", so it matches. "badexample.com" ends in
    // "dexample.com" and fails.
    if (url.host.size() <= host_.size() + 1) return false;
    auto tail = url.host.substr(url.host.size() - host_.size() - 1);
    if (tail != "." + host_) return false;
  } else if (url.host != host_) {
    return false;
  }
  std::string target = url.path;
  // The query is part of what the glob sees, so "/x" does not match "/x?a=1"; a "*" in the glob
  // also crosses "/" and "?".
  if (url.has_query) target += "?" + url.query;
  return path_.matches(target);
}

std::string url_not_allowed_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

namespace {
std::vector<UrlPattern> compile_all(const std::vector<nlohmann::json>& entries) {
  std::vector<UrlPattern> out;
  for (const auto& e : entries) {
    // Entries that are not objects with a string "url", or whose pattern fails to compile, are
    // dropped without an error and grant or deny nothing.
    if (!e.is_object() || !e.contains("url") || !e["url"].is_string()) continue;
    if (auto p = UrlPattern::compile(e["url"].get<std::string>()))
      out.push_back(std::move(p).value());
  }
  return out;
}
}  // namespace

UrlScope::UrlScope(const std::vector<nlohmann::json>& allow,
                   const std::vector<nlohmann::json>& deny)
    : allow_(compile_all(allow)), deny_(compile_all(deny)) {}

// Deny patterns win over allow patterns, and with no allow patterns every address is refused.
// Every refusal uses the same message, and success returns the parsed form.
fw::Result<ParsedUrl> UrlScope::check(std::string_view url) const {
  auto parsed = parse_url(url);
  if (!parsed) return fw::error(url_not_allowed_text(url));
  for (const auto& d : deny_)
    if (d.matches(*parsed)) return fw::error(url_not_allowed_text(url));
  for (const auto& a : allow_)
    if (a.matches(*parsed)) return parsed;
  return fw::error(url_not_allowed_text(url));
}

}  // namespace tl::acl
