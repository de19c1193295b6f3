/*
 * Runs one update check by trying the configured endpoints in order until one returns text. An
 * Attempt holds the request, the index of the next endpoint and the last error, and each fetch
 * callback keeps it alive. A failed fetch records its error and moves on to the next endpoint. The
 * first text that arrives settles the answer: it becomes an offer, a null reply, or the manifest's
 * error. A found update goes into the resource table under the calling document, and its rid goes
 * back in the reply.
 */
#include "update_check.hpp"

#include "tl/acl/url_scope.hpp"
#include "tl/plugins/json_reply.hpp"
#include "tl/plugins/updater/download.hpp"
#include "tl/plugins/updater/manifest.hpp"
#include "update.hpp"

namespace tl::plugins::updater {
namespace {

// A manifest is small; anything larger is not one.
constexpr std::size_t kManifestLimit = 1u << 20;

// The endpoint's redirects stay on its own host.
http::RedirectCheck same_host_as(const std::string& endpoint) {
  // The endpoint is parsed once, outside the check. If it does not parse, `origin` is empty and
  // every redirect is refused.
  auto origin = acl::parse_url(endpoint);
  return [origin](const std::string& url) -> fw::Result<void> {
    auto target = acl::parse_url(url);
    if (!origin || !target || target->scheme != "https" || target->host != origin->host ||
        target->port != origin->port)
      return fw::error("the update manifest redirected to another address: " + url);
    return {};
  };
}

struct Attempt : std::enable_shared_from_this<Attempt> {
  CheckRequest request;
  // Index of the endpoint the next `run` tries. It is advanced before the fetch starts, so the
  // callback's `run` moves on to the following endpoint.
  std::size_t next = 0;
  // Only the most recent failure is kept; earlier endpoints' errors are overwritten.
  std::string last_error;
  fw::Responder responder;

  void run() {
    const auto& endpoints = request.settings->endpoints;
    if (next >= endpoints.size())
      return responder.send(fw::Reply::failure("update check failed: " + last_error));
    std::string endpoint = endpoints[next++];
    http::RequestSpec spec;
    spec.url = endpoint;
    spec.headers = request.headers;
    spec.headers.emplace_back("Accept", "application/json");
    spec.timeout_ms = request.timeout_ms;
    fetch_text(*request.client, std::move(spec), same_host_as(endpoint), kManifestLimit,
               [self = shared_from_this()](fw::Result<std::string> text) {
                 if (!text) {
                   self->last_error = text.error();
                   return self->run();  // the next endpoint, if any
                 }
                 // A manifest that arrived but is faulty is answered as an error at once; no later
                 // endpoint is tried.
                 answer(self->responder, self->offer(*text));
               });
  }

  fw::Result<nlohmann::json> offer(const std::string& text) {
    auto manifest = parse_manifest(text);
    if (!manifest) return std::move(manifest).take_error();
    // This is an error, an empty value when nothing newer exists for this platform, or the offer.
    auto offer = offer_of(*manifest, request.current_version, platform_key());
    if (!offer) return std::move(offer).take_error();
    if (!*offer) return nlohmann::json(nullptr);
    auto update = std::make_shared<Update>();
    update->offer = std::move(**offer);
    const Manifest& m = update->offer.manifest;
    nlohmann::json out = {{"currentVersion", request.current_version},
                          {"version", m.version},
                          {"date", m.pub_date},
                          {"body", m.notes},
                          {"rawJson", m.raw}};
    // The update enters the table only after the reply is built. A failure to add it answers with
    // the error and no rid.
    auto rid = request.resources->add(request.document, std::move(update));
    if (!rid) return std::move(rid).take_error();
    out["rid"] = *rid;
    return out;
  }
};

}  // namespace

void start_check(CheckRequest request, fw::Responder responder) {
  // Without this check, `run` would answer "update check failed: " with an empty reason.
  if (request.settings->endpoints.empty())
    return responder.send(fw::Reply::failure("no update endpoint is configured"));
  auto attempt = std::make_shared<Attempt>();
  attempt->request = std::move(request);
  attempt->responder = std::move(responder);
  attempt->run();
}

}  // namespace tl::plugins::updater
