#pragma once
// The "process" plugin: restart (end the event loop, let the runtime finish what is in flight,
// start the same program with the same arguments) and exit. Commands: README.md beside this
// library.
#include <chrono>
#include <filesystem>
#include <functional>

#include "tl/fw/plugin.hpp"
#include "tl/fw/runtime.hpp"

namespace tl::plugins::process {

class ProcessPlugin final : public fw::Plugin {
 public:
  // `end_loop(code)` ends the host's event loop; called on the main thread.
  explicit ProcessPlugin(std::function<void(int code)> end_loop) : end_loop_(std::move(end_loop)) {}
  std::string_view identifier() const override { return "process"; }
  bool handle(fw::PluginCall& call) override;

 private:
  std::function<void(int)> end_loop_;
};

// Whether a restart was asked for; read after the event loop ended.
bool restart_requested();

// The running program's path, taken once at start: after an update swapped the program folder
// this names the new program (the running one's own link points at the replaced file).
const std::filesystem::path& executable_path();

// Waits until every job that was queued on the runtime's workers and blocking pool before the call
// has finished (so an autosave in flight is written), at most `limit`.
void drain(fw::Runtime& runtime, std::chrono::milliseconds limit);

// Replaces this process with a fresh start of `executable` with `argv`. Returns only on failure.
void relaunch(const std::filesystem::path& executable, char** argv);

}  // namespace tl::plugins::process
