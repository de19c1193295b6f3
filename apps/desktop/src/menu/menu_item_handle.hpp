#pragma once
// A handle on one item of a built menu. The window's toolkit owns what is shown; the handle
// forwards check marks and shortcut texts to it by id while its menu is the one installed.
//
// Threads: main thread only, like every menu change.
#include <memory>
#include <string>
#include <string_view>

#include "tl/fw/app.hpp"

namespace tl::desktop {

// One build of the menu, shared by the handles of its items. A build whose installation failed is
// never shown, so its handles have nothing left to update.
struct MenuBuild {
  bool failed_to_install = false;
};

class MenuItemHandle {
 public:
  MenuItemHandle(std::shared_ptr<MenuBuild> build, std::string id)
      : build_(std::move(build)), id_(std::move(id)) {}

  const std::string& id() const { return id_; }

  // Fails when there is no window to show the change in.
  fw::Result<void> set_checked(fw::App& app, bool checked) const;
  // `text` goes in the shortcut column beside the item's label; empty clears it.
  fw::Result<void> set_shortcut_text(fw::App& app, std::string_view text) const;

 private:
  fw::Result<void> reachable(fw::App& app) const;

  std::shared_ptr<MenuBuild> build_;
  std::string id_;
};

}  // namespace tl::desktop
