#pragma once
// A framework plugin that this build registers under its identifier but does not carry yet: calls
// that pass the access check are answered with a clear refusal instead of "not found".
#include <string>

#include "tl/fw/plugin.hpp"

namespace tl::desktop {

class PlaceholderPlugin final : public fw::Plugin {
 public:
  explicit PlaceholderPlugin(std::string identifier) : id_(std::move(identifier)) {}
  std::string_view identifier() const override { return id_; }
  bool handle(fw::PluginCall& call) override {
    call.invocation.responder.send(
        fw::Reply::failure("the " + id_ + " plugin is not available in this build"));
    return true;
  }

 private:
  std::string id_;
};

}  // namespace tl::desktop
