#pragma once
// Calls a plugin directly with a grant, as the access check would hand it over, and waits for the
// answer.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tl/fw/app.hpp"

namespace tl::fw::testing {

struct Answer {
  bool ok = false;
  std::string json;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string text() const { return nlohmann::json::parse(json).get<std::string>(); }
  nlohmann::json value() const { return nlohmann::json::parse(json); }
};

class PluginCaller {
 public:
  PluginCaller(std::shared_ptr<App> app, Plugin& plugin) : app_(std::move(app)), plugin_(plugin) {}
  Grant grant;
  std::uint64_t document = 1;
  std::string window = "main";  // the calling window, and its web view

  // `sent`: byte arguments that came ahead of the call, which `args` names by position.
  std::future<Answer> call(std::string command, std::string args, ByteArgs sent = nullptr) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    PluginCall c;
    c.command = command;
    c.invocation.command = "plugin:" + std::string(plugin_.identifier()) + "|" + command;
    c.invocation.args = std::move(args);
    c.invocation.byte_args = std::move(sent);
    c.invocation.caller = Caller{window, window, Origin::Local, "tlapp://localhost/", document};
    c.invocation.raw_bytes = true;
    c.invocation.app = app_;
    c.invocation.responder = Responder([promise](Reply r) {
      promise->set_value(Answer{r.ok, r.json, r.bytes});
    });
    c.grant = grant;
    if (!plugin_.handle(c)) c.invocation.responder.send(Reply::failure("not handled"));
    return future;
  }
  // Waits at most `seconds` for the answer.
  Answer wait(std::string command, std::string args, int seconds = 20) {
    auto f = call(std::move(command), std::move(args));
    if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
      return Answer{false, "\"timed out\"", nullptr};
    return f.get();
  }

 private:
  std::shared_ptr<App> app_;
  Plugin& plugin_;
};

}  // namespace tl::fw::testing
