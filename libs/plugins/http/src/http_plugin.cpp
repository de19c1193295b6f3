#include "tl/plugins/http/http_plugin.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "tl/acl/url_scope.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/plugins/http/fetch_args.hpp"

namespace tl::plugins::http {

struct HttpPlugin::Resource {
  RequestSpec spec;
  std::shared_ptr<const acl::UrlScope> scope;
  std::mutex mu;  // guards `exchange`: the head may arrive while send() still stores it
  std::shared_ptr<Exchange> exchange;  // set once sent
  std::shared_ptr<Exchange> current() {
    std::lock_guard lock(mu);
    return exchange;
  }
};

namespace {

std::shared_ptr<const acl::UrlScope> scope_of(const fw::Grant& grant) {
  // Command scope and plugin-wide scope bound the call together.
  auto allow = grant.command_allow;
  allow.insert(allow.end(), grant.plugin_allow.begin(), grant.plugin_allow.end());
  auto deny = grant.command_deny;
  deny.insert(deny.end(), grant.plugin_deny.begin(), grant.plugin_deny.end());
  return std::make_shared<const acl::UrlScope>(allow, deny);
}

nlohmann::json header_json(const HeaderList& headers) {
  auto out = nlohmann::json::array();
  for (const auto& [name, value] : headers) out.push_back({name, value});
  return out;
}

std::string dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

HttpPlugin::HttpPlugin(std::shared_ptr<Client> client)
    : client_(std::move(client)), resources_(std::make_shared<DocumentResources<Resource>>()) {}

fw::Result<void> HttpPlugin::initialize(fw::App& app, const nlohmann::json&) {
  app.on_document_gone([resources = resources_](std::uint64_t document) {
    // Dropping the last reference to an exchange aborts its transfer.
    auto gone = resources->take_document(document);
    for (auto& r : gone)
      if (auto exchange = r->current()) exchange->cancel();
  });
  return {};
}

bool HttpPlugin::handle(fw::PluginCall& call) {
  const std::string& c = call.command;
  if (c == "fetch") {
    fetch(call);
  } else if (c == "fetch_send") {
    send(call);
  } else if (c == "fetch_read_body") {
    read_body(call);
  } else if (c == "fetch_cancel" || c == "fetch_cancel_body") {
    cancel(call);
  } else {
    return false;
  }
  return true;
}

void HttpPlugin::fetch(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args, inv.byte_args);
  auto spec = read_client_config(args);
  if (!spec) return inv.responder.send(fw::Reply::failure(spec.error()));
  auto scope = scope_of(call.grant);
  // Checked here, before anything is sent; the parsed form is what gets requested.
  auto url = scope->check(spec->url);
  if (!url) return inv.responder.send(fw::Reply::failure(url.error()));
  spec->url = url->text();
  auto resource = std::make_shared<Resource>();
  resource->spec = std::move(spec).value();
  resource->scope = std::move(scope);
  auto rid = resources_->add(inv.caller.document_id, std::move(resource));
  inv.responder.send(fw::Reply::value_json(std::to_string(rid)));
}

void HttpPlugin::send(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto rid = args.u64("rid");
  if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
  std::uint64_t document = inv.caller.document_id;
  auto resource = resources_->get(document, *rid);
  if (!resource) return inv.responder.send(fw::Reply::failure(resource_not_found_text(*rid)));
  std::unique_lock lock(resource->mu);
  if (resource->exchange) return inv.responder.send(fw::Reply::failure("request already sent"));

  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  auto check = [scope = resource->scope](const std::string& target) -> fw::Result<void> {
    if (auto r = scope->check(target); !r) return std::move(r).take_error();
    return {};
  };
  std::weak_ptr<Resource> weak = resource;
  auto on_head = [resources = resources_, document, request = *rid, weak,
                  responder](fw::Result<ResponseHead> head) {
    // The request id is spent either way; the response gets an id of its own.
    auto taken = resources->take(document, request);
    auto self = weak.lock();
    if (!head) return responder->send(fw::Reply::failure(head.error()));
    if (!self) return responder->send(fw::Reply::failure(kCancelledText));
    auto response = std::make_shared<Resource>();
    response->exchange = self->current();
    auto response_rid = resources->add(document, std::move(response));
    nlohmann::json answer = {{"status", head->status},
                             {"statusText", head->status_text},
                             {"url", head->url},
                             {"headers", header_json(head->headers)},
                             {"rid", response_rid}};
    responder->send(fw::Reply::value_json(dump(answer)));
  };
  resource->exchange = client_->open(resource->spec, std::move(check), std::move(on_head));
  lock.unlock();
  resource->exchange->start();
}

void HttpPlugin::read_body(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto rid = args.u64("rid");
  if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
  std::uint64_t document = inv.caller.document_id;
  auto resource = resources_->get(document, *rid);
  auto exchange = resource ? resource->current() : nullptr;
  if (!exchange) return inv.responder.send(fw::Reply::failure(resource_not_found_text(*rid)));
  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  exchange->read([resources = resources_, document, rid = *rid,
                  responder](fw::Result<std::vector<std::uint8_t>> piece) {
    if (!piece) {
      resources->take(document, rid);
      return responder->send(fw::Reply::failure(piece.error()));
    }
    // The empty piece ends the body, and with it the response's id.
    if (piece->empty()) resources->take(document, rid);
    responder->send(fw::Reply::byte_array(std::move(piece).value()));
  });
}

void HttpPlugin::cancel(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto rid = args.u64("rid");
  if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
  // Cancelling what has already ended is no error: an abort may race with the end of a body.
  if (auto resource = resources_->take(inv.caller.document_id, *rid))
    if (auto exchange = resource->current()) exchange->cancel();
  inv.responder.send(fw::Reply::null());
}

}  // namespace tl::plugins::http
