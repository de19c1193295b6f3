/*
 * Vets addresses before they reach the desktop: check_openable_url refuses blanks and control
 * bytes, then admits only http or https with a host part, or a non-empty mailto. The open command
 * reads url, runs this check, finds the desktop and has it open the address, answering null or the
 * first error.
 */
#include "tl/plugins/shell_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {

fw::Result<void> check_openable_url(std::string_view url) {
  auto refused = [&] {
    return fw::error("only http:, https: and mailto: addresses can be opened: " + std::string(url));
  };
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return refused();
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return refused();
  std::string scheme;
  for (char c : url.substr(0, colon))
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  auto rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // A web address names a host: "https:" alone or "https:/x" is no address.
    if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/') return refused();
    return {};
  }
  if (scheme == "mailto" && !rest.empty()) return {};
  return refused();
}

namespace {

class ShellPlugin final : public CommandPlugin {
 public:
  ShellPlugin() : CommandPlugin("shell") {
    on("open", [](fw::PluginCall& call) {
      auto args = args_of(call);
      auto url = args.string("url");
      if (!url) return answer(call, std::move(url).take_error());
      // The check runs before the desktop is looked up, so a refused address never reaches it.
      if (auto ok = check_openable_url(*url); !ok) return answer(call, std::move(ok).take_error());
      auto desktop = desktop_of(*call.invocation.app);
      if (!desktop) return answer(call, std::move(desktop).take_error());
      if (auto r = (*desktop)->open_url(*url); !r) return answer(call, std::move(r).take_error());
      answer(call, nlohmann::json(nullptr));
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace tl::plugins
