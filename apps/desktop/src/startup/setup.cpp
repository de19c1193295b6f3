#include "startup/setup.hpp"

#include <thread>

#include "cli_install/cli_registration.hpp"
#include "cli_install/cli_status.hpp"
#include "startup/fatal.hpp"
#include "startup/self_update_capability.hpp"

namespace tl::desktop {

fw::Result<void> setup(fw::App& app) {
  // A built-in text that does not resolve is a build fault: stop rather than run without it.
  if (auto r = app.access().add_capability(self_update_capability()); !r) fatal(r.error());
  if (auto folder = find_cli_folder(app)) {
    // Registration may take seconds; nobody waits for it and it is never joined.
    std::thread(register_cli_at_launch, *folder).detach();
  }
  return {};
}

}  // namespace tl::desktop
