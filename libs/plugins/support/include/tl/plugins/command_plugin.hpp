#pragma once
// A plugin or core area as a table of commands, and the small readers and answer helpers that the
// framework's plugins share.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/fw/plugin.hpp"

namespace tl::plugins {

class CommandPlugin : public fw::Plugin {
 public:
  using Handler = std::function<void(fw::PluginCall&)>;
  std::string_view identifier() const override { return id_; }
  // Main thread: runs the command's handler; unknown commands are left to the framework.
  bool handle(fw::PluginCall& call) override;

 protected:
  explicit CommandPlugin(std::string identifier) : id_(std::move(identifier)) {}
  void on(std::string command, Handler handler);

 private:
  std::string id_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// An area whose every command answers "{area} commands are not supported in this build".
std::unique_ptr<fw::Plugin> make_unsupported_area(std::string area);

// Sends a JSON value, or the error text.
void answer(fw::PluginCall& call, const fw::Result<nlohmann::json>& result);
void answer(fw::Responder& responder, const fw::Result<nlohmann::json>& result);

// Runs `job` on the runtime's pool for blocking work and sends what it answers, so a slow disk,
// pipe or large buffer never holds up the main thread. Any thread.
void answer_off_main(fw::PluginCall& call, std::function<fw::Reply()> job);
// The same, with the call's arguments (text and bytes) moved into the job and read there;
// `document` is the calling document's id.
void answer_off_main_with_args(
    fw::PluginCall& call,
    std::function<fw::Reply(const fw::Args& args, std::uint64_t document)> job);

fw::Reply reply_of(const fw::Result<nlohmann::json>& result);

// Optional arguments: the key left out or null gives `fallback`; any other type is an argument
// error in the framework's wording.
fw::Result<bool> optional_bool(const fw::Args& args, std::string_view key, bool fallback);
fw::Result<std::optional<std::string>> optional_string(const fw::Args& args, std::string_view key);

}  // namespace tl::plugins
