/*
 * Builds a plugin for an area this build does not carry. Any command it receives, whatever its
 * name, is answered with a failure naming the area.
 */
#include "tl/plugins/unsupported_area.hpp"

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {
namespace {

class UnsupportedArea final : public CommandPlugin {
 public:
  explicit UnsupportedArea(std::string area) : CommandPlugin(area) {
    on_every_other(
        [text = area + " commands are not supported in this build"](fw::PluginCall& call) {
          call.invocation.responder.send(fw::Reply::failure(text));
        });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_unsupported_area(std::string area) {
  return std::make_unique<UnsupportedArea>(std::move(area));
}

}  // namespace tl::plugins
