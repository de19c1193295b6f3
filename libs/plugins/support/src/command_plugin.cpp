/*
 * Dispatches calls by command name, falling back to the every-other handler.
 */
#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {

bool CommandPlugin::handle(fw::PluginCall& call) {
  auto it = handlers_.find(call.command);
  const Handler* handler = it != handlers_.end() ? &it->second
                           : every_other_        ? &every_other_
                                                 : nullptr;
  if (!handler) return false;
  // Set before the handler runs, so its argument errors use the bare name.
  if (names_ == CommandNames::Short) call.invocation.command = call.command;
  (*handler)(call);
  return true;
}

void CommandPlugin::on(std::string command, Handler handler) {
  // emplace keeps the first handler registered for a duplicate name.
  handlers_.emplace(std::move(command), std::move(handler));
}

}  // namespace tl::plugins
