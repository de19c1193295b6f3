/*
 * Reads an update manifest from JSON and decides whether it offers an update to the running build.
 * parse_manifest rejects nesting past a fixed depth, then checks version, notes, pub_date and each
 * platform entry. Each entry needs a url and a signature, and the url must be HTTPS; the first bad
 * entry fails the whole manifest. parse_version reads three dot-separated numbers from texts such
 * as "v1.2.3-rc". offer_of compares the manifest's version with the running one and picks the
 * entry for a key such as the one platform_key builds at compile time.
 */
#include "tl/plugins/updater/manifest.hpp"

#include <charconv>

namespace tl::plugins::updater {
namespace {

// Empty text fails and all of it must be digits: "07" gives 7, "1x" fails.
bool number(std::string_view s, unsigned long* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

fw::Error bad(std::string_view why) { return fw::error("update manifest: " + std::string(why)); }

// No manifest nests deeper. JSON nested far deeper fits the size limit, and copying or writing it
// out recurses once a level: it would take more stack than a thread has.
constexpr int kMaxNesting = 64;
// Thrown from the parser callback to stop parsing at once, and caught apart from JSON syntax
// errors so the message can name the depth.
struct TooDeep {};

}  // namespace

fw::Result<Version> parse_version(std::string_view text) {
  std::string_view core = text;
  // Drops one leading v or V, then everything from the first '-' or '+': "v1.2.3-rc.1+b" leaves
  // "1.2.3", with dots at 1 and 3.
  if (!core.empty() && (core[0] == 'v' || core[0] == 'V')) core.remove_prefix(1);
  core = core.substr(0, core.find_first_of("-+"));
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  Version v;
  if (d2 == std::string_view::npos || !number(core.substr(0, d1), &v.major) ||
      !number(core.substr(d1 + 1, d2 - d1 - 1), &v.minor) || !number(core.substr(d2 + 1), &v.patch))
    return fw::error("not a version of three numbers: \"" + std::string(text) + "\"");
  return v;
}

fw::Result<Manifest> parse_manifest(std::string_view text) {
  Manifest m;
  try {
    // The callback sees the depth at each parse event; past 64 it throws instead of returning,
    // which ends the parse.
    m.raw = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, auto&) {
      if (depth > kMaxNesting) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return bad("nested more than " + std::to_string(kMaxNesting) + " levels deep");
  } catch (const std::exception& e) {
    return bad(std::string("not valid JSON: ") + e.what());
  }
  if (!m.raw.is_object()) return bad("expected a JSON object");
  // A member that is missing or null is accepted when it is optional, but a value that is present
  // and not a string is always an error.
  auto text_member = [&](const char* key, std::string* out, bool required) -> fw::Result<void> {
    auto it = m.raw.find(key);
    if (it == m.raw.end() || it->is_null()) {
      if (required) return bad(std::string("lacks `") + key + "`");
      return {};
    }
    if (!it->is_string()) return bad(std::string("`") + key + "` must be a string");
    *out = it->get<std::string>();
    return {};
  };
  if (auto r = text_member("version", &m.version, true); !r) return std::move(r).take_error();
  // The version is kept as text, but only a text parse_version accepts gets this far.
  if (auto v = parse_version(m.version); !v) return bad("`version`: " + v.error());
  if (auto r = text_member("notes", &m.notes, false); !r) return std::move(r).take_error();
  if (auto r = text_member("pub_date", &m.pub_date, false); !r) return std::move(r).take_error();
  auto platforms = m.raw.find("platforms");
  if (platforms == m.raw.end()) return bad("lacks `platforms`");
  if (!platforms->is_object()) return bad("`platforms` must be an object");
  for (const auto& [key, entry] : platforms->items()) {
    auto where = "`platforms." + key + "`";
    if (!entry.is_object()) return bad(where + " must be an object");
    auto url = entry.find("url");
    auto sig = entry.find("signature");
    if (url == entry.end() || !url->is_string()) return bad(where + " lacks `url`");
    if (sig == entry.end() || !sig->is_string()) return bad(where + " lacks `signature`");
    PlatformEntry e{url->get<std::string>(), sig->get<std::string>()};
    if (e.url.rfind("https://", 0) != 0)
      return bad(where + ": the url is not an HTTPS address: " + e.url);
    m.platforms[key] = std::move(e);
  }
  return m;
}

// For example, Linux on x86-64 gives "linux-x86_64".
std::string platform_key() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

fw::Result<std::optional<Offer>> offer_of(const Manifest& manifest, std::string_view current,
                                          std::string_view platform) {
  auto now = parse_version(current);
  if (!now) return fw::error("running version: " + now.error());
  auto next = parse_version(manifest.version);
  if (!next) return bad("`version`: " + next.error());
  // An equal or older version, or a platform missing from the manifest, is no offer and not an
  // error.
  if (!(*next > *now)) return std::optional<Offer>();
  auto it = manifest.platforms.find(std::string(platform));
  if (it == manifest.platforms.end()) return std::optional<Offer>();
  return std::optional<Offer>(Offer{manifest, it->second});
}

}  // namespace tl::plugins::updater
