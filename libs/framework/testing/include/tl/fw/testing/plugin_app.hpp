#pragma once
// An application of a few plugins on a host without a real window: a FakeHost whose desktop is a
// FakeDesktop, both made on the test's thread, which is the main thread.
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tl/fw/app.hpp"
#include "tl/fw/testing/fake_desktop.hpp"
#include "tl/fw/testing/fake_host.hpp"
#include "tl/fw/testing/plugin_caller.hpp"

namespace tl::fw::testing {

class PluginApp {
 public:
  // `with_desktop` false: a host without windows.
  explicit PluginApp(std::vector<std::unique_ptr<Plugin>> plugins, Context context = {},
                     bool with_desktop = true) {
    Builder builder;
    for (auto& p : plugins) builder.plugin(std::move(p));
    auto built = builder.build(std::move(context), Paths("com.example.app", std::nullopt));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    if (!built) return;
    app = built->app;
    if (with_desktop) host.attach_desktop(&desktop);
    app->attach_host(&host);
  }
  ~PluginApp() {
    if (app) app->runtime().shutdown();
  }
  PluginApp(const PluginApp&) = delete;
  PluginApp& operator=(const PluginApp&) = delete;

  // A caller of the plugin `identifier`, from the window "main".
  PluginCaller caller(std::string_view identifier) {
    Plugin* plugin = app->plugin(identifier);
    EXPECT_NE(plugin, nullptr) << identifier;
    return PluginCaller(app, *plugin);
  }

  FakeDesktop desktop;
  FakeHost host;
  std::shared_ptr<App> app;
};

}  // namespace tl::fw::testing
