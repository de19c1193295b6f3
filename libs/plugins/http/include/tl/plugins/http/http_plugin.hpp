#pragma once
// The "http" plugin: the page's fetch, through the shared client, bounded by the call's URL scope.
// Commands and argument shapes: README.md beside this library.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins::http {

// Requests and responses are resources of the calling document in the shared table, so
// "plugin:resources|close" frees them (aborting their transfer) like any other, and the resources
// area frees them all when the document goes away.
std::unique_ptr<fw::Plugin> make_http_plugin(std::shared_ptr<Client> client,
                                             std::shared_ptr<ResourceTable> resources);

}  // namespace tl::plugins::http
