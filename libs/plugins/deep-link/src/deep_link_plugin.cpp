/*
 * Exposes the collected addresses to the web side as the "deep-link" plugin. get_current returns
 * the queued addresses, and register installs the program as the handler of one of the schemes
 * that initialize reads from the settings and hands to the shared address store.
 */
#include "tl/plugins/deep_link/deep_link_plugin.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/deep_link/scheme_registration.hpp"

namespace tl::plugins::deep_link {

class DeepLinkPlugin final : public CommandPlugin {
 public:
  explicit DeepLinkPlugin(std::shared_ptr<DeepLinkAddresses> addresses)
      : CommandPlugin("deep-link"), addresses_(std::move(addresses)) {
    on("get_current", [this](fw::PluginCall& call) {
      auto current = addresses_->current();
      // An empty list is answered as JSON null rather than as [].
      answer(call, current.empty() ? nlohmann::json(nullptr) : nlohmann::json(current));
    });
    // Writing the registration touches the disk and runs a program: on the pool.
    on("register", [this](fw::PluginCall& call) {
      answer_off_main_with_args(call,
                                [addresses = addresses_, app = call.invocation.app](
                                    const fw::Args& args, std::uint64_t) -> fw::Reply {
                                  auto protocol = optional_string(args, "protocol");
                                  if (!protocol) return fw::Reply::failure(protocol.error());
                                  // When no protocol is given, the store's own scheme is used.
                                  std::string wanted = protocol->value_or(addresses->scheme());
                                  const auto& schemes = addresses->schemes();
                                  // Only a scheme listed under desktop.schemes may be registered;
                                  // with no such list, every request fails because the search
                                  // finds nothing.
                                  if (wanted.empty() || std::find(schemes.begin(), schemes.end(),
                                                                  wanted) == schemes.end())
                                    return fw::Reply::failure("register: the scheme \"" + wanted +
                                                              "\" is not configured");
                                  auto r = register_scheme(app->paths(), wanted);
                                  return r ? fw::Reply::null() : fw::Reply::failure(r.error());
                                });
    });
  }

  fw::Result<void> initialize(fw::App& app, const nlohmann::json& settings) override {
    std::vector<std::string> schemes;
    // Reads settings.desktop.schemes; a missing or mistyped object or list is skipped without
    // error, and so is any entry that is not a string.
    auto desktop = settings.find("desktop");
    if (desktop != settings.end() && desktop->is_object()) {
      auto list = desktop->find("schemes");
      if (list != desktop->end() && list->is_array())
        for (const auto& s : *list)
          if (s.is_string()) schemes.push_back(s.get<std::string>());
    }
    // Attaching also gives the store the app it delivers to.
    addresses_->attach(app, std::move(schemes));
    return {};
  }

 private:
  std::shared_ptr<DeepLinkAddresses> addresses_;
};

std::unique_ptr<fw::Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinkAddresses> addresses) {
  return std::make_unique<DeepLinkPlugin>(std::move(addresses));
}

}  // namespace tl::plugins::deep_link
