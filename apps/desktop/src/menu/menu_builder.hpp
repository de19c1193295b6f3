#pragma once
// Builds the application menu from its tables and forwards clicks to the page.
//
// Threads: main thread (start-up, the menu commands and menu clicks all run there).
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "menu/menu_entry.hpp"
#include "menu/menu_states.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/menu.hpp"

namespace tl::desktop {

enum class MenuForm { Home, Editor };

struct BuiltMenu {
  fw::Menu menu;
  std::shared_ptr<MenuBuild> build;  // shared by the handles the states now hold
};

// Appends an entry of kind item under `id`, creating the list when missing.
void record_menu_item(MenuTextItems& texts, const std::string& id, MenuItemHandle item,
                      std::string_view base_label);

// One submenu from a table, its items recorded in the two maps as it goes; a later check item
// with the same id replaces an earlier one in `checks`.
fw::MenuItem build_submenu(const std::shared_ptr<MenuBuild>& build, std::string_view label,
                           std::span<const MenuEntry> entries, MenuCheckItems& checks,
                           MenuTextItems& texts);

// The whole menu of one form. Points the check and text states (when managed) at the new items.
// Building only lays out data; the window's toolkit can refuse the menu only when it is installed.
BuiltMenu build_menu(fw::App& app, MenuForm form);

// The menu given to the application builder at start: the home form.
fw::Result<fw::Menu> initial_menu(fw::App& app);

// Forwards one click to every listening page; a failure is written to standard error and goes no
// further.
void emit_menu_command(fw::App& app, std::string_view id);

}  // namespace tl::desktop
