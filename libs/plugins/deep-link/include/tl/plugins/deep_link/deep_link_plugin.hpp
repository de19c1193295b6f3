#pragma once
// The "deep-link" plugin: the addresses the program was started with, addresses handed over by
// later launches while it runs (the event "deep-link://new-url" to the program's window), and the
// registration of the program's scheme for the current user. Commands: README.md beside this
// library.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/deep_link/deep_link_addresses.hpp"

namespace tl::plugins::deep_link {

// Reads {"desktop": {"schemes": [...]}} when initialised, into `addresses`; the first scheme is
// the one the program registers.
std::unique_ptr<fw::Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinkAddresses> addresses);

}  // namespace tl::plugins::deep_link
