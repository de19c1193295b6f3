#include "tl/plugins/http/http_plugin.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "tl/acl/url_scope.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/plugins/http/fetch_args.hpp"

namespace tl::plugins::http {

// The last handle of an exchange going (closed, spent, or its document gone) aborts the transfer.
struct HttpPlugin::Request final : Resource {
  RequestSpec spec;
  std::shared_ptr<const acl::UrlScope> scope;
  std::mutex mu;  // guards `exchange`: the head may arrive while send() still stores it
  std::shared_ptr<Exchange> exchange;  // set once sent
  std::shared_ptr<Exchange> current() {
    std::lock_guard lock(mu);
    return exchange;
  }
};

struct HttpPlugin::Response final : Resource {
  explicit Response(std::shared_ptr<Exchange> e) : exchange(std::move(e)) {}
  const std::shared_ptr<Exchange> exchange;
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

HttpPlugin::HttpPlugin(std::shared_ptr<Client> client, std::shared_ptr<ResourceTable> resources)
    : client_(std::move(client)), resources_(std::move(resources)) {}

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
  auto resource = std::make_shared<Request>();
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
  auto found = resources_->get<Request>(document, *rid);
  if (!found) return inv.responder.send(fw::Reply::failure(found.error()));
  auto resource = std::move(found).value();
  std::unique_lock lock(resource->mu);
  if (resource->exchange) return inv.responder.send(fw::Reply::failure("request already sent"));

  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  auto check = [scope = resource->scope](const std::string& target) -> fw::Result<void> {
    if (auto r = scope->check(target); !r) return std::move(r).take_error();
    return {};
  };
  std::weak_ptr<Request> weak = resource;
  auto on_head = [resources = resources_, document, request = *rid, weak,
                  responder](fw::Result<ResponseHead> head) {
    // The request id is spent either way; the response gets an id of its own. The request is
    // held until the response holds the exchange, so spending it aborts nothing.
    auto self = weak.lock();
    (void)resources->close(document, request);
    if (!head) return responder->send(fw::Reply::failure(head.error()));
    if (!self) return responder->send(fw::Reply::failure(kCancelledText));
    auto response_rid = resources->add(document, std::make_shared<Response>(self->current()));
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
  auto response = resources_->get<Response>(document, *rid);
  if (!response) return inv.responder.send(fw::Reply::failure(response.error()));
  auto exchange = (*response)->exchange;
  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  exchange->read([resources = resources_, document, rid = *rid,
                  responder](fw::Result<std::vector<std::uint8_t>> piece) {
    if (!piece) {
      (void)resources->close(document, rid);
      return responder->send(fw::Reply::failure(piece.error()));
    }
    // The empty piece ends the body, and with it the response's id.
    if (piece->empty()) (void)resources->close(document, rid);
    responder->send(fw::Reply::byte_array(std::move(piece).value()));
  });
}

void HttpPlugin::cancel(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto rid = args.u64("rid");
  if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
  // Cancelling what has already ended is no error: an abort may race with the end of a body.
  // Only a request (fetch_cancel) or a response (fetch_cancel_body) is cancelled here; another
  // kind's id is left alone.
  std::uint64_t document = inv.caller.document_id;
  std::shared_ptr<Exchange> exchange;
  bool found = false;
  if (call.command == "fetch_cancel") {
    auto request = resources_->get<Request>(document, *rid);
    found = request.ok();
    if (found) exchange = (*request)->current();
  } else {
    auto response = resources_->get<Response>(document, *rid);
    found = response.ok();
    if (found) exchange = (*response)->exchange;
  }
  if (exchange) exchange->cancel();
  if (found) (void)resources_->close(document, *rid);
  inv.responder.send(fw::Reply::null());
}

}  // namespace tl::plugins::http
