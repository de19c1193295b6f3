#include "tl/plugins/deep_link/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tl/plugins/deep_link/start_addresses.hpp"

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;

std::optional<InstanceGuard> claim_instance_or_hand_off(const fw::Paths& paths,
                                                        const std::vector<std::string>& args) {
  fs::path folder = instance_folder(paths.runtime_dir().value_or(fs::path()), paths.identifier());
  auto guard = InstanceGuard::claim(folder, kHandoffWait);
  if (!guard) {
    std::fprintf(stderr, "single instance: %s; running on its own\n", guard.error().c_str());
    return std::nullopt;
  }
  if (guard->is_first()) return std::move(guard).value();
  std::error_code ec;
  Handoff handoff{fs::current_path(ec).string(), args};
  auto sent = guard->hand_off(handoff, kHandoffWait);
  std::fflush(stdout);
  if (!sent) {
    std::fprintf(stderr, "single instance: %s\n", sent.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

void serve_handoffs(InstanceGuard& guard, fw::App& app, DeepLinkPlugin& plugin) {
  guard.serve(app.runtime().io(), [&plugin](Handoff h) {
    plugin.deliver(addresses_from_args(h.args, h.working_dir, plugin.scheme()));
  });
}

}  // namespace tl::plugins::deep_link
