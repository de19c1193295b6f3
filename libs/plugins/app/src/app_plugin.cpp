/*
 * The "app" plugin answers fixed facts about the calling application: its version, name,
 * identifier, framework version and how it was installed. The listener commands only check their
 * argument. bundle_type_of judges the installation from the AppImage variable first, then from the
 * executable's folder.
 */
#include "tl/plugins/app_plugin.hpp"

#include <cstdlib>

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

std::optional<std::string> bundle_type_of(const std::optional<std::filesystem::path>& exe_dir,
                                          const char* appimage_env) {
  // A non-empty APPIMAGE wins before any path is looked at, on every platform.
  if (appimage_env && *appimage_env) return "appimage";
#ifndef _WIN32
  if (exe_dir) {
    // The second path element must be "usr": "/usr/bin" gives "/", then "usr", so the answer is
    // "deb". "/usr/local/bin" is excluded by the prefix test, and "/opt/x/bin" gives none.
    auto first = exe_dir->begin();
    if (first != exe_dir->end() && ++first != exe_dir->end() && *first == "usr" &&
        exe_dir->generic_string().rfind("/usr/local/", 0) != 0)
      return "deb";
  }
#endif
  return std::nullopt;
}

namespace {

using nlohmann::json;

class AppPlugin final : public CommandPlugin {
 public:
  AppPlugin() : CommandPlugin("app") {
    // Each constant becomes a command whose answer is value_of applied to the calling app, turned
    // into JSON.
    auto constant = [this](std::string name, auto value_of) {
      on(std::move(name),
         [value_of](fw::PluginCall& call) { answer(call, json(value_of(*call.invocation.app))); });
    };
    constant("version", [](fw::App& app) { return app.context().package.version; });
    constant("name", [](fw::App& app) { return app.context().product_name; });
    constant("identifier", [](fw::App& app) { return app.context().identifier; });
    constant("framework_version", [](fw::App&) { return std::string(kFrameworkVersion); });
    constant("supports_multiple_windows", [](fw::App&) { return true; });
    constant("bundle_type", [](fw::App&) {
      // Looked up on every call, not cached.
      auto type = bundle_type_of(fw::Paths::executable_dir(), std::getenv("APPIMAGE"));
      return type ? json(*type) : json(nullptr);
    });
    // The application-level events (a mobile back button) never occur on the desktop: listeners
    // are accepted and never called.
    for (const char* name : {"register_listener", "remove_listener"}) {
      on(name, [](fw::PluginCall& call) {
        auto args = args_of(call);
        auto event = args.string("event");
        // A missing or non-string "event" is answered as an error; any other request gets null.
        if (!event) return answer(call, std::move(event).take_error());
        answer(call, json(nullptr));
      });
    }
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace tl::plugins
