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
#include "tl/plugins/call_args.hpp"
#include "tl/plugins/json_reply.hpp"
#include "tl/plugins/optional_args.hpp"
#include "tl/plugins/unsupported_area.hpp"

namespace tl::plugins {

class CommandPlugin : public fw::Plugin {
 public:
  using Handler = std::function<void(fw::PluginCall&)>;
  // How argument errors name the command: as the page called it ("plugin:fs|open"), or without
  // the plugin's prefix ("fetch"), as the http, updater and process plugins always have.
  enum class CommandNames { Full, Short };
  std::string_view identifier() const override { return id_; }
  // Main thread: runs the command's handler; a command without one goes to the handler of every
  // other command, or, without that, is left to the framework (which answers it as not found).
  // With short names, `call.invocation.command` is the name without the prefix from here on.
  bool handle(fw::PluginCall& call) override;

 protected:
  explicit CommandPlugin(std::string identifier, CommandNames names = CommandNames::Full)
      : id_(std::move(identifier)), names_(names) {}
  void on(std::string command, Handler handler);
  void on_every_other(Handler handler) { every_other_ = std::move(handler); }

 private:
  std::string id_;
  CommandNames names_;
  std::map<std::string, Handler, std::less<>> handlers_;
  Handler every_other_;
};

}  // namespace tl::plugins
