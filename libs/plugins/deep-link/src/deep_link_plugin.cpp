#include "tl/plugins/deep_link/deep_link_plugin.hpp"

#include <nlohmann/json.hpp>

#include "tl/fw/args.hpp"
#include "tl/plugins/deep_link/scheme_registration.hpp"

namespace tl::plugins::deep_link {

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> start_addresses, std::string window_label)
    : window_(std::move(window_label)), current_(std::move(start_addresses)) {}

fw::Result<void> DeepLinkPlugin::initialize(fw::App& app, const nlohmann::json& settings) {
  app_ = app.weak_from_this();
  auto desktop = settings.find("desktop");
  if (desktop != settings.end() && desktop->is_object()) {
    auto schemes = desktop->find("schemes");
    if (schemes != desktop->end() && schemes->is_array())
      for (const auto& s : *schemes)
        if (s.is_string()) schemes_.push_back(s.get<std::string>());
  }
  return {};
}

std::string DeepLinkPlugin::scheme() const { return schemes_.empty() ? "" : schemes_.front(); }

void DeepLinkPlugin::deliver(std::vector<std::string> batch) {
  auto app = app_.lock();
  if (!app) return;
  if (!batch.empty()) {
    bool listening = !app->listeners().matching(kNewUrlEvent, window_).empty();
    if (listening) {
      (void)app->emit_to(window_, kNewUrlEvent, nlohmann::json(batch).dump());
    } else {
      std::lock_guard lock(mutex_);
      for (auto& a : batch) current_.push_back(std::move(a));
    }
  }
  // A later launch means the user wants the program: show it, whatever the batch held.
  (void)app->host().post_to_main([weak = app_, window = window_] {
    if (auto a = weak.lock(); a && a->has_host()) a->host().bring_to_front(window);
  });
}

bool DeepLinkPlugin::handle(fw::PluginCall& call) {
  auto& inv = call.invocation;
  if (call.command == "get_current") {
    std::lock_guard lock(mutex_);
    inv.responder.send(current_.empty() ? fw::Reply::null()
                                        : fw::Reply::value_json(nlohmann::json(current_).dump()));
    return true;
  }
  if (call.command == "register") {
    auto args = nlohmann::json::parse(inv.args, nullptr, false);
    std::string wanted = scheme();
    if (args.is_object()) {
      auto p = args.find("protocol");
      if (p != args.end() && !p->is_null()) {
        if (!p->is_string()) {
          inv.responder.send(fw::Reply::failure("register: protocol must be a text"));
          return true;
        }
        wanted = p->get<std::string>();
      }
    }
    if (wanted.empty() || std::find(schemes_.begin(), schemes_.end(), wanted) == schemes_.end()) {
      inv.responder.send(
          fw::Reply::failure("register: the scheme \"" + wanted + "\" is not configured"));
      return true;
    }
    auto app = inv.app;
    app->runtime().spawn_blocking(
        [responder = std::make_shared<fw::Responder>(std::move(inv.responder)), app, wanted] {
          auto r = register_scheme(app->paths(), wanted);
          responder->send(r ? fw::Reply::null() : fw::Reply::failure(r.error()));
        });
    return true;
  }
  return false;
}

}  // namespace tl::plugins::deep_link
