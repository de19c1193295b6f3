/*
 * Collects the addresses the program was asked to open. Start addresses, and batches that arrive
 * while the window has no listener, pile up in a mutex-guarded list that current() copies out;
 * batches that arrive with a listener go straight out as an event. attach must come before
 * deliver, which does nothing without a live app.
 */
#include "tl/plugins/deep_link/deep_link_addresses.hpp"

#include <nlohmann/json.hpp>

namespace tl::plugins::deep_link {

DeepLinkAddresses::DeepLinkAddresses(std::vector<std::string> start_addresses,
                                     std::string window_label)
    : window_(std::move(window_label)), current_(std::move(start_addresses)) {}

void DeepLinkAddresses::attach(fw::App& app, std::vector<std::string> schemes) {
  app_ = app.weak_from_this();
  schemes_ = std::move(schemes);
}

std::vector<std::string> DeepLinkAddresses::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinkAddresses::deliver(std::vector<std::string> batch) {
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

}  // namespace tl::plugins::deep_link
