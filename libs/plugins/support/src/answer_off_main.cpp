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

void answer_off_main_with_args(
    fw::PluginCall& call,
    std::function<fw::Reply(const fw::Args& args, std::uint64_t document)> job) {
  auto text = std::make_shared<std::string>(std::move(call.invocation.args));
  auto sent = std::move(call.invocation.byte_args);
  auto command = call.invocation.command;
  auto document = call.invocation.caller.document_id;
  answer_off_main(call, [=, job = std::move(job)] {
    fw::Args args(command, *text, sent);
    return job(args, document);
  });
}

}  // namespace tl::plugins
