/*
 * Implements the process plugin with short command names: restart hands the call's responder,
 * unanswered, to the shared RestartRequest and ends the loop with 0, while exit answers null and
 * then ends the loop with its code.
 */
#include "tl/plugins/process/process_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins::process {
namespace {

class ProcessPlugin final : public CommandPlugin {
 public:
  ProcessPlugin(std::function<void(int)> end_loop, std::shared_ptr<RestartRequest> restart)
      : CommandPlugin("process", CommandNames::Short),
        end_loop_(std::move(end_loop)),
        restart_(std::move(restart)) {
    on("restart", [this](fw::PluginCall& call) {
      // The request is recorded before the loop is ended, so the program finds it set once the
      // loop returns.
      restart_->request(std::move(call.invocation.responder));
      end_loop_(0);
    });
    on("exit", [this](fw::PluginCall& call) {
      auto args = args_of(call);
      int code = 0;
      // Without a code argument the exit code is 0; a code that does not read as u64 is answered
      // as an error, and the loop keeps running.
      if (args.raw("code")) {
        auto c = args.u64("code");
        if (!c) return call.invocation.responder.send(fw::Reply::failure(c.error()));
        code = static_cast<int>(*c);
      }
      call.invocation.responder.send(fw::Reply::null());
      end_loop_(code);
    });
  }

 private:
  std::function<void(int)> end_loop_;
  std::shared_ptr<RestartRequest> restart_;
};

}  // namespace

void RestartRequest::request(fw::Responder unanswered) {
  // requested() reads only this atomic flag, so other threads may poll it while the responders
  // vector is changed here on the main thread.
  requested_ = true;
  unanswered_.push_back(std::move(unanswered));
}

std::unique_ptr<fw::Plugin> make_process_plugin(std::function<void(int code)> end_loop,
                                                std::shared_ptr<RestartRequest> restart) {
  return std::make_unique<ProcessPlugin>(std::move(end_loop), std::move(restart));
}

}  // namespace tl::plugins::process
