#pragma once
// The addresses the program is asked to open: those it was started with, until the page reads
// them, and the batches that later launches hand over while it runs. Shared by the "deep-link"
// plugin, which answers the page, and the hand-off server, which delivers the batches.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tl/fw/app.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::plugins::deep_link {

inline constexpr std::string_view kNewUrlEvent = fw::protocol::kDeepLinkEvent;

class DeepLinkAddresses {
 public:
  // New addresses go to the window `window_label`.
  DeepLinkAddresses(std::vector<std::string> start_addresses, std::string window_label);

  // A batch of addresses from a later launch. Any thread. The batch goes to the page when it
  // listens for new addresses; until then it is kept with the start-up addresses, so the page's
  // first read still sees it. The window comes to the front either way. Nothing happens before
  // the plugin is initialised.
  void deliver(std::vector<std::string> batch);
  // The addresses kept for the page's read, in order. Any thread.
  std::vector<std::string> current() const;

  // The scheme the program answers to ("tessaloume"), and every scheme it is configured for.
  // Set once while the plugin is initialised; read-only afterwards.
  std::string scheme() const { return schemes_.empty() ? "" : schemes_.front(); }
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  friend class DeepLinkPlugin;
  // Main thread, while the application is built.
  void attach(fw::App& app, std::vector<std::string> schemes);

  std::weak_ptr<fw::App> app_;
  const std::string window_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;  // guarded by mutex_
};

}  // namespace tl::plugins::deep_link
