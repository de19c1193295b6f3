#include "tl/plugins/http/http_plugin.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "tl/acl/url_scope.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/plugins/answer_off_main.hpp"
#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/http/fetch_args.hpp"
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins::http {
namespace {

// The last handle of an exchange going (closed, spent, or its document gone) aborts the transfer.
struct Request final : Resource {
  Request() : Resource(ResourceKind::Fetch) {}
  RequestSpec spec;
  std::shared_ptr<const acl::UrlScope> scope;
  std::mutex mu;  // guards `exchange`: the head may arrive while the send still stores it
  std::shared_ptr<Exchange> exchange;  // set once sent
  std::shared_ptr<Exchange> current() {
    std::lock_guard lock(mu);
    return exchange;
  }
};

struct Response final : Resource {
  explicit Response(std::shared_ptr<Exchange> e)
      : Resource(ResourceKind::Fetch), exchange(std::move(e)) {}
  const std::shared_ptr<Exchange> exchange;
};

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

class HttpPlugin final : public CommandPlugin {
 public:
  // The client is shared with the updater and the table with every plugin that hands out ids;
  // each command holds its own reference to what it works with.
  HttpPlugin(std::shared_ptr<Client> client, std::shared_ptr<ResourceTable> resources)
      : CommandPlugin("http", CommandNames::Short) {
    // A request's arguments, its body among them, are read on the pool.
    on("fetch", [resources](fw::PluginCall& call) {
      answer_off_main_with_args(call, [resources, scope = scope_of(call.grant)](
                                          const fw::Args& args, std::uint64_t document) {
        return fetch(*resources, scope, args, document);
      });
    });
    // The other commands are read where the call arrives: each acts on a request or response in
    // the order the page made its calls (a cancel after the send, the reads of a body one after
    // the other as the page asked them ahead), which the pool's threads would not keep. Their
    // arguments are one id.
    on("fetch_send", [client, resources](fw::PluginCall& call) {
      send(*client, resources, args_of(call), call.invocation.caller.document_id,
           std::make_shared<fw::Responder>(std::move(call.invocation.responder)));
    });
    on("fetch_read_body", [resources](fw::PluginCall& call) {
      read_body(resources, args_of(call), call.invocation.caller.document_id,
                std::make_shared<fw::Responder>(std::move(call.invocation.responder)));
    });
    on("fetch_cancel", [resources](fw::PluginCall& call) { cancel<Request>(*resources, call); });
    on("fetch_cancel_body",
       [resources](fw::PluginCall& call) { cancel<Response>(*resources, call); });
  }

 private:
  static fw::Reply fetch(ResourceTable& resources,
                         const std::shared_ptr<const acl::UrlScope>& scope, const fw::Args& args,
                         std::uint64_t document) {
    auto spec = read_client_config(args);
    if (!spec) return fw::Reply::failure(spec.error());
    // Checked here, before anything is sent; the parsed form is what gets requested.
    auto url = scope->check(spec->url);
    if (!url) return fw::Reply::failure(url.error());
    spec->url = url->text();
    auto resource = std::make_shared<Request>();
    resource->spec = std::move(spec).value();
    resource->scope = scope;
    return reply_of(resources.add(document, std::move(resource)));
  }

  static void send(Client& client, const std::shared_ptr<ResourceTable>& resources,
                   const fw::Args& args, std::uint64_t document,
                   std::shared_ptr<fw::Responder> responder) {
    std::uint64_t request = 0;
    auto found = resources->get<Request>(document, args, &request);
    if (!found) return responder->send(fw::Reply::failure(found.error()));
    auto resource = std::move(found).value();
    std::unique_lock lock(resource->mu);
    if (resource->exchange) return responder->send(fw::Reply::failure("request already sent"));

    auto check = [scope = resource->scope](const std::string& target) -> fw::Result<void> {
      if (auto r = scope->check(target); !r) return std::move(r).take_error();
      return {};
    };
    std::weak_ptr<Request> weak = resource;
    auto on_head = [resources, document, request, weak, responder](fw::Result<ResponseHead> head) {
      // The request id is spent either way; the response gets an id of its own. The request is
      // held until the response holds the exchange, so spending it aborts nothing.
      auto self = weak.lock();
      (void)resources->close(document, request);
      if (!head) return responder->send(fw::Reply::failure(head.error()));
      if (!self) return responder->send(fw::Reply::failure(kCancelledText));
      // Past the page's limit the response goes unheld, which aborts its transfer.
      auto response_rid = resources->add(document, std::make_shared<Response>(self->current()));
      if (!response_rid) return responder->send(fw::Reply::failure(response_rid.error()));
      answer(*responder, nlohmann::json{{"status", head->status},
                                        {"statusText", head->status_text},
                                        {"url", head->url},
                                        {"headers", header_json(head->headers)},
                                        {"rid", *response_rid}});
    };
    resource->exchange = client.open(resource->spec, std::move(check), std::move(on_head));
    lock.unlock();
    resource->exchange->start();
  }

  static void read_body(const std::shared_ptr<ResourceTable>& resources, const fw::Args& args,
                        std::uint64_t document, std::shared_ptr<fw::Responder> responder) {
    std::uint64_t rid = 0;
    auto response = resources->get<Response>(document, args, &rid);
    if (!response) return responder->send(fw::Reply::failure(response.error()));
    (*response)->exchange->read(
        [resources, document, rid, responder](fw::Result<std::vector<std::uint8_t>> piece) {
          if (!piece) {
            (void)resources->close(document, rid);
            return responder->send(fw::Reply::failure(piece.error()));
          }
          // The empty piece ends the body, and with it the response's id.
          if (piece->empty()) (void)resources->close(document, rid);
          responder->send(fw::Reply::byte_array(std::move(piece).value()));
        });
  }

  // Cancelling what has already ended is no error: an abort may race with the end of a body. Only
  // a request (fetch_cancel) or a response (fetch_cancel_body) is cancelled; another kind's id is
  // left alone.
  template <class T>
  static void cancel(ResourceTable& resources, fw::PluginCall& call) {
    auto& inv = call.invocation;
    auto rid = args_of(call).u64("rid");
    if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
    const std::uint64_t document = inv.caller.document_id;
    auto found = resources.get<T>(document, *rid);
    if (found) {
      std::shared_ptr<Exchange> exchange;
      if constexpr (std::is_same_v<T, Request>) {
        exchange = (*found)->current();
      } else {
        exchange = (*found)->exchange;
      }
      if (exchange) exchange->cancel();
      (void)resources.close(document, *rid);
    }
    inv.responder.send(fw::Reply::null());
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_http_plugin(std::shared_ptr<Client> client,
                                             std::shared_ptr<ResourceTable> resources) {
  return std::make_unique<HttpPlugin>(std::move(client), std::move(resources));
}

}  // namespace tl::plugins::http
