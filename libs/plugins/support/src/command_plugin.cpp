#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

bool CommandPlugin::handle(fw::PluginCall& call) {
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) return false;
  it->second(call);
  return true;
}

void CommandPlugin::on(std::string command, Handler handler) {
  handlers_.emplace(std::move(command), std::move(handler));
}

}  // namespace tl::plugins
