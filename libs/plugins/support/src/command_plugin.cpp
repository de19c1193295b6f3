#include "tl/plugins/command_plugin.hpp"

#include <memory>

namespace tl::plugins {

bool CommandPlugin::handle(fw::PluginCall& call) {
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) return false;
  it->second(call);
  return true;
}

void CommandPlugin::on(std::string command, Handler handler) {
  handlers_.emplace(std::move(command), std::move(handler));
}

namespace {

class UnsupportedArea final : public fw::Plugin {
 public:
  explicit UnsupportedArea(std::string area) : area_(std::move(area)) {}
  std::string_view identifier() const override { return area_; }
  bool handle(fw::PluginCall& call) override {
    call.invocation.responder.send(
        fw::Reply::failure(area_ + " commands are not supported in this build"));
    return true;
  }

 private:
  std::string area_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_unsupported_area(std::string area) {
  return std::make_unique<UnsupportedArea>(std::move(area));
}

fw::Reply reply_of(const fw::Result<nlohmann::json>& result) {
  if (!result) return fw::Reply::failure(result.error());
  return fw::Reply::value_json(
      result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void answer(fw::Responder& responder, const fw::Result<nlohmann::json>& result) {
  responder.send(reply_of(result));
}

void answer(fw::PluginCall& call, const fw::Result<nlohmann::json>& result) {
  answer(call.invocation.responder, result);
}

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

fw::Result<bool> optional_bool(const fw::Args& args, std::string_view key, bool fallback) {
  if (!args.raw(key)) return fallback;
  auto j = args.json(key);
  if (!j) return std::move(j).take_error();
  if (j->is_null()) return fallback;
  if (!j->is_boolean()) return args.invalid(key, "invalid type: expected a boolean");
  return j->get<bool>();
}

fw::Result<std::optional<std::string>> optional_string(const fw::Args& args, std::string_view key) {
  if (!args.raw(key)) return std::optional<std::string>{};
  return args.string_or_null(key);
}

}  // namespace tl::plugins
