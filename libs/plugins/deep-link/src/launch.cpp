/*
 * Runs at startup to make this launch either the running instance or a sender. The first instance
 * gets its guard back; a later launch sends its working folder and arguments and then ends the
 * process. serve_handoffs turns each received hand-off into addresses for the store.
 */
#include "tl/plugins/deep_link/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tl/plugins/deep_link/start_addresses.hpp"

#ifndef _WIN32
#include "tl/plugins/deep_link/instance_folder.hpp"
#endif

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;

namespace {

fw::Result<InstanceGuard> claim_user_instance(const fw::Paths& paths) {
#ifdef _WIN32
  return InstanceGuard::claim(paths.identifier(), kHandoffWait);
#else
  auto chosen = choose_instance_folder(paths.runtime_dir(), paths.cache_dir(), paths.identifier());
  if (!chosen) return std::move(chosen).take_error();
  if (chosen->note) std::fprintf(stderr, "single instance: %s\n", chosen->note->c_str());
  return InstanceGuard::claim(chosen->folder, kHandoffWait);
#endif
}

}  // namespace

std::optional<InstanceGuard> claim_instance_or_hand_off(const fw::Paths& paths,
                                                        const std::vector<std::string>& args) {
  auto guard = claim_user_instance(paths);
  if (!guard) {
    // A failure to claim leaves the program running on its own rather than refusing to start.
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
    // _Exit skips destructors and stdio flushing, hence the explicit flushes. The status is 1 when
    // the hand-off failed and 0 when it succeeded.
    std::_Exit(1);
  }
  std::_Exit(0);
}

void serve_handoffs(InstanceGuard& guard, fw::App& app, DeepLinkAddresses& addresses) {
  // `addresses` is captured by reference, so it must outlive serving; relative arguments resolve
  // against the sender's working folder.
  guard.serve(app.runtime().io(), [&addresses](Handoff h) {
    addresses.deliver(addresses_from_args(h.args, h.working_dir, addresses.scheme()));
  });
}

}  // namespace tl::plugins::deep_link
