#pragma once
// Plugins: registered by identifier, initialised in registration order with their settings, and
// handed the "plugin:{id}|{command}" calls that passed the access check.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tl/fw/access.hpp"
#include "tl/fw/invocation.hpp"
#include "tl/fw/result.hpp"

namespace tl::fw {

struct PluginCall {
  std::string command;  // the part after "|"
  Invocation invocation;
  Grant grant;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view identifier() const = 0;
  // Called once while the application is built, on the main thread.
  virtual Result<void> initialize(App& app, const nlohmann::json& settings) { return {}; }
  // Answers whether the plugin handled the call; an unhandled call is answered as not found.
  // Main thread.
  virtual bool handle(PluginCall& call) { return false; }
};

}  // namespace tl::fw
