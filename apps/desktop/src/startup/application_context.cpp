/*
 * Parses and checks the start-up values, then assembles the framework context: one maximised main
 * window, the deep-link and updater settings, package information, the main window's access data
 * and the embedded assets. Any failed check comes back as an error naming the part that failed.
 */
#include "startup/application_context.hpp"

#include <charconv>

#include "access/main_grant.hpp"
#include "config/app_config.hpp"
#include "config/build_settings.hpp"

namespace tl::desktop {
namespace {

// A numeric field must be non-empty with no leading zero unless it is exactly "0", and from_chars
// must consume every character, so "01", "1a" and a value beyond 64 bits are refused.
bool parse_number(std::string_view s, std::uint64_t* out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

fw::Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off first at the first '+', then pre-release at the first '-' of what
  // remains: "1.2.3-rc.1+x" gives build "x", pre "rc.1", core "1.2.3".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  // Exactly three fields: fewer than two dots leaves d2 at npos, and a third dot stays in the
  // patch text, where parse_number refuses it.
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || !parse_number(core.substr(0, d1), &v.major) ||
      !parse_number(core.substr(d1 + 1, d2 - d1 - 1), &v.minor) ||
      !parse_number(core.substr(d2 + 1), &v.patch)) {
    return fw::error("unexpected character in version \"" + std::string(text) + "\"");
  }
  return v;
}

fw::Result<std::string> parse_dev_url(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos ||
      (url.substr(0, sep) != "http" && url.substr(0, sep) != "https"))
    return fw::error("relative URL without a base: " + std::string(url));
  auto host = url.substr(sep + 3, url.find('/', sep + 3) - (sep + 3));
  if (host.empty()) return fw::error("empty host: " + std::string(url));
  return std::string(url);
}

fw::Result<fw::Context> generated_context(fw::AssetTable assets) {
  fw::Context ctx;
  ctx.identifier = config::kIdentifier;
  ctx.product_name = config::kProductName;

  fw::WindowConfig main;
  main.label = config::kMainWindow;
  main.url = "index.html";
  main.title = config::kProductName;
  main.width = 1280;
  main.height = 800;
  main.maximized = true;
  main.drag_drop_enabled = false;  // drops reach the page's own handling
  ctx.windows.push_back(main);

  // Checked even when the build uses no development server, so a bad address fails every build.
  auto dev = parse_dev_url(config::kDevServerUrl);
  if (!dev) return fw::error("generated context: development server address: " + dev.error());
  if (build::kDevServer) ctx.dev_url = *dev;

  ctx.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {config::kDeepLinkScheme}}}}};
  ctx.plugin_settings["updater"] = {
      {"endpoints", {"https://" + std::string(build::kDownloadHost) + "/latest.json"}},
      {"pubkey", build::kUpdaterPubkey},
      {"windows", {{"installMode", build::kUpdaterInstallMode}}},
  };

  // Only validated; the package keeps the version's original text.
  auto version = parse_semver(build::kVersion);
  if (!version) return fw::error("generated context: package version: " + version.error());
  ctx.package = fw::PackageInfo{std::string(config::kProductName), std::string(build::kVersion), "",
                                std::string(config::kProductName) + " desktop shell (Qt 6)",
                                std::string(config::kPackageName)};

  auto access = main_window_gate();
  if (!access) return fw::error("generated context: " + access.error());
  ctx.access = std::move(access).value();
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace tl::desktop
