/*
 * Forwards check marks and shortcut texts by id to the window host; nothing is done for a build
 * marked failed, and the call fails when the app has no host.
 */
#include "menu/menu_item_handle.hpp"

namespace tl::desktop {

fw::Result<void> MenuItemHandle::reachable(fw::App& app) const {
  if (!app.has_host()) return fw::error("no window host to show the menu in");
  return {};
}

fw::Result<void> MenuItemHandle::set_checked(fw::App& app, bool checked) const {
  // Success is reported without touching the host, whose items belong to another menu.
  if (build_->failed_to_install) return {};
  if (auto r = reachable(app); !r) return r;
  app.host().set_menu_item_checked(id_, checked);
  return {};
}

fw::Result<void> MenuItemHandle::set_shortcut_text(fw::App& app, std::string_view text) const {
  if (build_->failed_to_install) return {};
  if (auto r = reachable(app); !r) return r;
  app.host().set_menu_item_shortcut_text(id_, text);
  return {};
}

}  // namespace tl::desktop
