#pragma once
// The "http" plugin: the page's fetch, through the shared client, bounded by the call's URL scope.
// Commands and argument shapes: README.md beside this library.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/http/document_resources.hpp"

namespace tl::plugins::http {

class HttpPlugin final : public fw::Plugin {
 public:
  explicit HttpPlugin(std::shared_ptr<Client> client);
  std::string_view identifier() const override { return "http"; }
  fw::Result<void> initialize(fw::App& app, const nlohmann::json& settings) override;
  bool handle(fw::PluginCall& call) override;

  // One request before it is sent, or its response once the head arrived.
  struct Resource;
  std::size_t open_resources() const { return resources_->size(); }

 private:
  void fetch(fw::PluginCall& call);
  void send(fw::PluginCall& call);
  void read_body(fw::PluginCall& call);
  void cancel(fw::PluginCall& call);

  std::shared_ptr<Client> client_;
  std::shared_ptr<DocumentResources<Resource>> resources_;
};

}  // namespace tl::plugins::http
