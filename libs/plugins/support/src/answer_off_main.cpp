#include "tl/plugins/answer_off_main.hpp"

#include <memory>
#include <string>

#include "tl/fw/app.hpp"

namespace tl::plugins {

void answer_off_main(fw::PluginCall& call, std::function<fw::Reply()> job) {
  // The responder moves into the job; shared so the pool's copyable function can hold it.
  auto responder = std::make_shared<fw::Responder>(std::move(call.invocation.responder));
  call.invocation.app->runtime().spawn_blocking(
      [responder, job = std::move(job)] { responder->send(job()); });
}

void start_off_main_with_args(
    fw::PluginCall& call,
    std::function<void(const fw::Args& args, std::uint64_t document, fw::Responder responder)>
        job) {
  auto& inv = call.invocation;
  // Shared so the pool's copyable function can hold what moves into it.
  auto text = std::make_shared<std::string>(std::move(inv.args));
  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  inv.app->runtime().spawn_blocking([text, responder, job = std::move(job),
                                     sent = std::move(inv.byte_args), command = inv.command,
                                     document = inv.caller.document_id] {
    fw::Args args(command, *text, sent);
    job(args, document, std::move(*responder));
  });
}

void answer_off_main_with_args(
    fw::PluginCall& call,
    std::function<fw::Reply(const fw::Args& args, std::uint64_t document)> job) {
  start_off_main_with_args(
      call,
      [job = std::move(job)](const fw::Args& args, std::uint64_t document,
                             fw::Responder responder) { responder.send(job(args, document)); });
}

}  // namespace tl::plugins
