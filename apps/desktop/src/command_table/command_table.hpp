#pragma once
// A table of commands by exact name, and the dispatch that runs them.
#include <memory>
#include <string_view>
#include <vector>

#include "command_table/command_call.hpp"

namespace tl::desktop {

enum class CommandKind {
  Sync,   // runs on the main thread while the call is delivered
  Async,  // runs as a task on the asynchronous runtime
  // runs on the runtime's blocking pool: file work, which must never hold up the runtime's tasks
  // (the agent endpoint's connections among them)
  Blocking,
  // asynchronous, but starts on the main thread while the call is delivered, for what only that
  // thread may ask (the calling window's screen), and hands the rest to the runtime itself
  MainThenAsync,
};

// A command body reads its arguments in order, runs, and answers through the call.
using CommandBody = void (*)(CommandCall& call);

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  CommandBody body;
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;  // exact, byte for byte
  const std::vector<CommandSpec>& all() const { return specs_; }

 private:
  std::vector<CommandSpec> specs_;
};

// Picks the command of `table` by its exact name and runs it on the main thread (sync, and the
// start of main-then-async) or as a runtime task (async, blocking). Answers false for an unknown
// name.
bool dispatch(const CommandTable& table, fw::Invocation& inv);

}  // namespace tl::desktop
