#pragma once
// The "http" plugin: the page's fetch, through the shared client, bounded by the call's URL scope.
// Commands and argument shapes: README.md beside this library.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins::http {

class HttpPlugin final : public fw::Plugin {
 public:
  // Requests and responses are resources of the calling document in the shared table, so
  // "plugin:resources|close" frees them (aborting their transfer) like any other, and the
  // resources area frees them all when the document goes away.
  HttpPlugin(std::shared_ptr<Client> client, std::shared_ptr<ResourceTable> resources);
  std::string_view identifier() const override { return "http"; }
  bool handle(fw::PluginCall& call) override;

  struct Request;   // before its head arrived
  struct Response;  // its body, until read to the end

 private:
  void fetch(fw::PluginCall& call);
  void send(fw::PluginCall& call);
  void read_body(fw::PluginCall& call);
  void cancel(fw::PluginCall& call);

  std::shared_ptr<Client> client_;
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace tl::plugins::http
