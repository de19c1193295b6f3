#pragma once
// Reads the `clientConfig` argument of plugin:http|fetch into a request.
#include "tl/fw/args.hpp"
#include "tl/plugins/http/client.hpp"

namespace tl::plugins::http {

// Errors name the member: invalid args `clientConfig` for command `fetch`: {reason}
fw::Result<RequestSpec> read_client_config(const fw::Args& args);

}  // namespace tl::plugins::http
