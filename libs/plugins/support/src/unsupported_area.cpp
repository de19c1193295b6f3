#include "tl/plugins/unsupported_area.hpp"

namespace tl::plugins {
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

}  // namespace tl::plugins
