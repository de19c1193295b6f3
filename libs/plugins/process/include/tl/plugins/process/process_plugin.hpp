#pragma once
// The "process" plugin: restart (end the event loop, let the runtime finish what is in flight,
// start the same program with the same arguments) and exit. Commands: README.md beside this
// library.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "tl/fw/plugin.hpp"
#include "tl/fw/runtime.hpp"

namespace tl::plugins::process {

// Whether the page asked for a restart: set by the plugin on the main thread, read by the program
// once the event loop has ended.
class RestartRequest {
 public:
  // Main thread. The call stays unanswered, as the program it talks to is about to end: its
  // responder is kept here, since one dropped would answer an error first.
  void request(fw::Responder unanswered);
  // Any thread.
  bool requested() const { return requested_; }

 private:
  std::atomic<bool> requested_{false};
  std::vector<fw::Responder> unanswered_;  // main thread only
};

// `end_loop(code)` ends the host's event loop; called on the main thread. A restart is recorded in
// `restart`.
std::unique_ptr<fw::Plugin> make_process_plugin(std::function<void(int code)> end_loop,
                                                std::shared_ptr<RestartRequest> restart);

// The running program's path, taken once at start: after an update swapped the program folder
// this names the new program (the running one's own link points at the replaced file).
const std::filesystem::path& executable_path();

// Waits until every job that was queued on the runtime's workers and blocking pool before the call
// has finished (so an autosave in flight is written), at most `limit`.
void drain(fw::Runtime& runtime, std::chrono::milliseconds limit);

// Replaces this process with a fresh start of `executable` with `argv`. Returns only on failure.
void relaunch(const std::filesystem::path& executable, char** argv);

}  // namespace tl::plugins::process
