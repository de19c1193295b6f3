/*
 * Writes and reads the tab-separated name:value text of a release's signed comment, which carries
 * file, version, platform, size and timestamp. release_comment_text refuses values that would not
 * split back into the same fields. parse_release_comment splits on tabs, skips bare words, keeps
 * each name once, and requires a non-empty file, version and platform and a numeric size. Every
 * error comes from bad, so each message starts with "the signed comment".
 */
#include "tl/minisign/release_comment.hpp"

#include <charconv>
#include <map>
#include <optional>

namespace tl::minisign {
namespace {

fw::Error bad(const std::string& why) { return fw::error("the signed comment " + why); }

// Accepts only the whole of s as a base-10 unsigned value, so empty text, a sign ("-1"), trailing
// characters ("12a") or a value past 64 bits give none.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

fw::Result<std::string> release_comment_text(const ReleaseComment& c) {
  // The pairs bind references to c's members, so each check reads the caller's own strings.
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"file", c.file},
                                    {"version", c.version},
                                    {"platform", c.platform}}) {
    if (value.empty()) return bad(std::string("needs a ") + name);
    // When parsed, a tab would split the value into another field, and a line end would end the
    // comment's line.
    if (value.find_first_of("\t\r\n") != std::string::npos)
      return bad(std::string("cannot hold a tab or a line end in its ") + name);
  }
  // The order is fixed, with the bare word hashed after file, which the parser skips; timestamp
  // and size go out unchecked.
  return "timestamp:" + std::to_string(c.timestamp) + "\tfile:" + c.file +
         "\thashed\tversion:" + c.version + "\tplatform:" + c.platform +
         "\tsize:" + std::to_string(c.size);
}

fw::Result<ReleaseComment> parse_release_comment(std::string_view text) {
  // std::less<> lets find take the const char* names below without building a string for each.
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t pos = 0;
  // Using <= reads the field after the last tab, even an empty one: for "a:1" one field is read,
  // and pos ends at 4.
  while (pos <= text.size()) {
    auto end = text.find('\t', pos);
    if (end == std::string_view::npos) end = text.size();
    auto field = text.substr(pos, end - pos);
    pos = end + 1;
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;  // a bare word such as "hashed"
    auto key = std::string(field.substr(0, colon));
    // The value keeps any later colons, so "file:a:b.tgz" gives a:b.tgz; a second use of a name is
    // refused rather than letting either value win.
    if (!fields.emplace(key, std::string(field.substr(colon + 1))).second)
      return bad("names `" + key + "` twice");
  }
  ReleaseComment c;
  for (auto [name, out] : {std::pair<const char*, std::string*>{"file", &c.file},
                           {"version", &c.version},
                           {"platform", &c.platform}}) {
    auto it = fields.find(name);
    if (it == fields.end() || it->second.empty())
      return bad(std::string("lacks `") + name + "`: sign the artefact with tessaloume-release");
    *out = it->second;
  }
  auto size = fields.find("size");
  if (size == fields.end()) return bad("lacks `size`");
  auto n = number(size->second);
  if (!n) return bad("has no number as `size`: \"" + size->second + "\"");
  c.size = *n;
  // The timestamp is optional: if absent it keeps its constructed value, and if it is not a number
  // it becomes 0 without an error.
  if (auto t = fields.find("timestamp"); t != fields.end())
    c.timestamp = number(t->second).value_or(0);
  return c;
}

}  // namespace tl::minisign
