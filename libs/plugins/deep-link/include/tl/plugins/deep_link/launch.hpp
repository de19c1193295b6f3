#pragma once
// What start-up does with the instance claim: a later launch hands over and ends; the first
// instance serves later launches, whose addresses go to the page through the deep-link plugin.
#include <optional>
#include <string>
#include <vector>

#include "tl/fw/app.hpp"
#include "tl/fw/paths.hpp"
#include "tl/plugins/deep_link/deep_link_addresses.hpp"
#include "tl/plugins/deep_link/single_instance.hpp"

namespace tl::plugins::deep_link {

// How long a launch waits for a running instance that holds the claim but is still starting, and
// for its acknowledgement.
inline constexpr std::chrono::seconds kHandoffWait{5};

// Claims the user's instance. A later launch hands `args` and its working folder to the running
// instance and ends the process with 0 (1 when the running instance does not answer). Answers the
// guard of the first instance, or nothing when no claim could be made (the program then runs on its
// own, with a line on standard error). Call before any window exists.
std::optional<InstanceGuard> claim_instance_or_hand_off(const fw::Paths& paths,
                                                        const std::vector<std::string>& args);

// Serves hand-offs of later launches: each one's addresses are delivered as one batch.
void serve_handoffs(InstanceGuard& guard, fw::App& app, DeepLinkAddresses& addresses);

}  // namespace tl::plugins::deep_link
