#pragma once
// The "process" plugin: restart (end the event loop; the program then lets the runtime finish what
// is in flight and starts itself again: drain.hpp, relaunch.hpp) and exit. Commands: README.md
// beside this library.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "tl/fw/plugin.hpp"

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

}  // namespace tl::plugins::process
