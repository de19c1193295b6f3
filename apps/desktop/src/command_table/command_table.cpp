/*
 * Keeps command specs in the order added and routes an invocation to the first spec whose name
 * matches, running its body inline or as a runtime task according to its kind.
 */
#include <algorithm>

#include "command_table/command_table.hpp"

namespace tl::desktop {

void CommandTable::add(CommandSpec spec) { specs_.push_back(spec); }

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = std::find_if(specs_.begin(), specs_.end(),
                         [&](const CommandSpec& s) { return s.name == name; });
  return it == specs_.end() ? nullptr : &*it;
}

bool dispatch(const CommandTable& table, fw::Invocation& inv) {
  const CommandSpec* spec = table.find(inv.command);
  if (!spec) return false;
  // The call is shared so that a queued task keeps it alive after dispatch returns; from here on
  // the caller's invocation has been moved from.
  auto call = std::make_shared<CommandCall>(std::move(inv));
  if (spec->kind == CommandKind::Sync || spec->kind == CommandKind::MainThenAsync) {
    spec->body(*call);
  } else {
    // The argument text is decoded on the runtime, never on the main thread.
    auto& runtime = call->app->runtime();
    auto task = [body = spec->body, call] { body(*call); };
    if (spec->kind == CommandKind::Blocking) {
      runtime.spawn_blocking(std::move(task));
    } else {
      runtime.spawn(std::move(task));
    }
  }
  return true;
}

}  // namespace tl::desktop
