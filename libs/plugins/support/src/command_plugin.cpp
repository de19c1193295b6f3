#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

bool CommandPlugin::handle(fw::PluginCall& call) {
  auto it = handlers_.find(call.command);
  if (it != handlers_.end()) {
    it->second(call);
  } else if (every_other_) {
    every_other_(call);
  } else {
    return false;
  }
  return true;
}

void CommandPlugin::on(std::string command, Handler handler) {
  handlers_.emplace(std::move(command), std::move(handler));
}

}  // namespace tl::plugins
