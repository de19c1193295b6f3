#pragma once
// One update check: the configured endpoints in turn until one answers a manifest, then the offer.
#include <cstdint>
#include <memory>
#include <string>

#include "tl/fw/reply.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/resource_table.hpp"
#include "tl/plugins/updater/settings.hpp"

namespace tl::plugins::updater {

struct CheckRequest {
  std::shared_ptr<http::Client> client;
  std::shared_ptr<const UpdaterSettings> settings;
  std::shared_ptr<ResourceTable> resources;  // where the update found goes
  std::uint64_t document = 0;                // the calling document, the update's owner
  std::string current_version;
  http::HeaderList headers;  // besides "Accept: application/json"
  long timeout_ms = 0;       // per endpoint; 0 for the client's own
};

// Starts the check and returns; `responder` gets null when no newer version is offered for this
// platform, {rid, currentVersion, version, date, body, rawJson} when one is, or the error: the
// manifest's fault, or "update check failed: " and the last endpoint's error when none answered.
// A redirect of an endpoint may not leave its host.
void start_check(CheckRequest request, fw::Responder responder);

}  // namespace tl::plugins::updater
