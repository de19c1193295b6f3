#pragma once
// The "deep-link" plugin: the addresses the program was started with, addresses handed over by
// later launches while it runs (the event "deep-link://new-url" to the program's window), and the
// registration of the program's scheme for the current user.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tl/fw/app.hpp"
#include "tl/fw/plugin.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::plugins::deep_link {

inline constexpr std::string_view kNewUrlEvent = fw::protocol::kDeepLinkEvent;

class DeepLinkPlugin final : public fw::Plugin {
 public:
  // New addresses go to the window `window_label`.
  DeepLinkPlugin(std::vector<std::string> start_addresses, std::string window_label);
  std::string_view identifier() const override { return "deep-link"; }
  // Reads {"desktop": {"schemes": [...]}}; the first scheme is the one the program registers.
  fw::Result<void> initialize(fw::App& app, const nlohmann::json& settings) override;
  bool handle(fw::PluginCall& call) override;

  // A batch of addresses from a later launch. Any thread. The batch goes to the page when it
  // listens for new addresses; until then it is kept with the start-up addresses, so the page's
  // first read still sees it. The window comes to the front either way.
  void deliver(std::vector<std::string> batch);

  // The scheme the program answers to ("tessaloume").
  std::string scheme() const;

 private:
  std::weak_ptr<fw::App> app_;
  const std::string window_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;  // guarded by mutex_
};

}  // namespace tl::plugins::deep_link
