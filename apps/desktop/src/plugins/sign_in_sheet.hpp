#pragma once
// The program's own sign-in plugin "sign-in-sheet": no script, no state, and no command answered
// on this platform, so the framework answers every call that reaches it as not handled.
#include <memory>

#include "tl/plugins/command_plugin.hpp"

namespace tl::desktop {

inline std::unique_ptr<fw::Plugin> make_sign_in_sheet_plugin() {
  class SignInSheet final : public plugins::CommandPlugin {
   public:
    SignInSheet() : CommandPlugin("sign-in-sheet") {}
  };
  return std::make_unique<SignInSheet>();
}

}  // namespace tl::desktop
