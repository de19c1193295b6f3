#pragma once
// The program's own sign-in plugin: no script, no state, nothing answered on this platform.
#include "tl/fw/plugin.hpp"

namespace tl::desktop {

class SignInSheetPlugin final : public fw::Plugin {
 public:
  std::string_view identifier() const override { return "sign-in-sheet"; }
  // Declines every call; the framework then answers it as not handled.
  bool handle(fw::PluginCall&) override { return false; }
};

}  // namespace tl::desktop
