#pragma once
// A plugin or core area as a table of commands by name.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tl/fw/plugin.hpp"
// What plugins written against this header find through it: the application, argument reading and
// the helpers each plugin uses.
#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/plugins/answer_off_main.hpp"
#include "tl/plugins/json_reply.hpp"
#include "tl/plugins/optional_args.hpp"
#include "tl/plugins/unsupported_area.hpp"

namespace tl::plugins {

class CommandPlugin : public fw::Plugin {
 public:
  using Handler = std::function<void(fw::PluginCall&)>;
  std::string_view identifier() const override { return id_; }
  // Main thread: runs the command's handler; a command without one goes to the handler of every
  // other command, or, without that, is left to the framework (which answers it as not found).
  bool handle(fw::PluginCall& call) override;

 protected:
  explicit CommandPlugin(std::string identifier) : id_(std::move(identifier)) {}
  void on(std::string command, Handler handler);
  void on_every_other(Handler handler) { every_other_ = std::move(handler); }

 private:
  std::string id_;
  std::map<std::string, Handler, std::less<>> handlers_;
  Handler every_other_;
};

}  // namespace tl::plugins
